#pragma once

#include "framework/ScopedHook.h"

#include <QString>
#include <functional>

namespace framework {

enum class BoxKind { Error, Message };

// Tests replace the modal box with a recorder; returns the previous one.
using BoxInterceptor = std::function<void(BoxKind kind, const QString& text)>;
BoxInterceptor setBoxInterceptor(BoxInterceptor interceptor);
using ScopedBoxInterceptor = ScopedHook<BoxInterceptor, &setBoxInterceptor>;

// The framework's default error box: titled with the application's name, one OK button.
void showErrorBox(const QString& text);

// A plain notice with an OK button, as the form framework's ShowMessage gave it.
void showMessage(const QString& text);

}  // namespace framework
