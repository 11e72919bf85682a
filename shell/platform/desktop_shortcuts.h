// DesktopShortcuts: whether one of the desktop's own keyboard shortcuts (the GNOME
// window manager, shell and media keys, as GSettings holds them) uses exactly a
// shortcut's keys. Schemas that are not installed count as having no shortcuts.
#pragma once

#include "shell/shortcut.h"

namespace tidewell::DesktopShortcuts {

bool taken(const Shortcut& shortcut);

}  // namespace tidewell::DesktopShortcuts
