/*
 * Pairs one shared Recorder with a FakeRegistration under each of the five control class
 * identifiers, so every control a test creates logs into the same recorder. Only NWSess has a
 * built-in answer: member 10 hands out a Trees collection built from the trees field. The other
 * fakes answer Empty until a test calls setAnswer on their last.
 */
#pragma once

#include "nwclient/automation/ClassIds.h"
#include "nwclient/automation/ControlError.h"
#include "tests/support/Recording.h"

#include <string>
#include <vector>

// Recording fakes under all five class identifiers. NWSess answers with `trees`; the other
// controls answer what the test sets with setAnswer on the fake made last.
class FakeControls {
 public:
  Recorder recorder;
  // Members are initialised in declaration order, so recorder and trees exist before the
  // registrations whose lambdas capture this.
  std::vector<std::string> trees{"NDS:\\\\FAKE"};

  FakeRegistration sess{
      recorder, nwclient::classid::NWSess, "NWSess",
      [this](nwclient::DispId member, nwclient::InvokeKind, const std::vector<nwclient::Variant>&) {
        if (member != 10) throw nwclient::ControlError("unexpected member");
        return nwclient::Variant(nwclient::DispatchPtr(std::make_shared<FakeDispatch>(
            recorder, "Trees",
            [this](nwclient::DispId m, nwclient::InvokeKind, const std::vector<nwclient::Variant>& args) {
              // Member 1 gives the count. Any other member uses args[0] as an index into trees and
              // returns a Tree whose every member answers that name; at() throws when the index is
              // outside trees.
              if (m == 1) return nwclient::Variant(static_cast<std::int32_t>(trees.size()));
              const std::string name = trees.at(static_cast<std::size_t>(args.at(0).toInteger()));
              return nwclient::Variant(nwclient::DispatchPtr(std::make_shared<FakeDispatch>(
                  recorder, "Tree",
                  [name](nwclient::DispId, nwclient::InvokeKind, const std::vector<nwclient::Variant>&) {
                    return nwclient::Variant(name);
                  })));
            })));
      }};
  FakeRegistration dir{recorder, nwclient::classid::NWDir, "NWDir"};
  FakeRegistration volAdm{recorder, nwclient::classid::NWVolAdm, "NWVolAdm"};
  FakeRegistration usrGrp{recorder, nwclient::classid::NWUsrGrp, "NWUsrGrp"};
  FakeRegistration browse{recorder, nwclient::classid::NWBrowse, "NWBrowse"};
};
