#pragma once

#include "nwclient/automation/Dispatch.h"

// The controls' members by DISPID: the contract between hosts and components.
namespace nwclient::member {

namespace nwsess {
inline constexpr DispId ConnectedTrees = 10;
}
namespace networknames {  // the tree list
inline constexpr DispId Count = 1;
inline constexpr DispId Item = 2;
}  // namespace networknames
namespace networkname {  // a tree of the list, an entry of the browse view
inline constexpr DispId FullName = 1;
}
namespace nwdir {
inline constexpr DispId FullName = 1;
inline constexpr DispId Entry = 3;
inline constexpr DispId Filters = 9;
inline constexpr DispId StartSearch = 15;
inline constexpr DispId OnSearchCompleted = 4;  // event
}  // namespace nwdir
namespace entry {
inline constexpr DispId ClassLayout = 3;
inline constexpr DispId ReadFieldValue = 17;
}  // namespace entry
namespace layout {
inline constexpr DispId LayoutName = 4;
}
namespace nwvoladm {
inline constexpr DispId FullName = 1;
inline constexpr DispId FileEntry = 17;
}  // namespace nwvoladm
namespace fileentry {
inline constexpr DispId OwnerName = 3;
}
namespace nwbrowse {
inline constexpr DispId ExpandMode = 2;
inline constexpr DispId DirectorySource = 3;
inline constexpr DispId OnEntryClicked = 1;  // event
}  // namespace nwbrowse

}  // namespace nwclient::member
