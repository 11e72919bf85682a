// AccessibleStates: every accessible object of the process answers a state set. GTK 3's
// accessibles of labels, buttons, entries, windows and a few more answer none (null)
// once their widget is gone, where ATK promises a set; the accessibility bridge may
// still hold such an object a while after its widget was destroyed (a closed window, a
// row built again) and read its states for a screen reader, and each read of a null set
// logs criticals ("atk_state_set_contains_state: assertion 'ATK_IS_STATE_SET (set)'
// failed", then "g_object_unref: assertion 'G_IS_OBJECT (object)' failed").
// From its making, each accessible class answers in place of a null set what GTK's own
// widget accessible answers for a gone widget: a set holding "defunct". A class is
// looked after from the first state change of one of its objects (an accessible
// notifies one as it gets its widget, and as it loses it) or from the first time one
// comes or goes as a child (a label's link), and stays so.
// The classes are the process's own, shared by everything in it: make one at a time.
#pragma once

#include <glib-object.h>

#include <utility>
#include <vector>

namespace tidewell {

class AccessibleStates {
 public:
  AccessibleStates();
  ~AccessibleStates();
  AccessibleStates(const AccessibleStates&) = delete;
  AccessibleStates& operator=(const AccessibleStates&) = delete;

 private:
  gpointer atkClass_;
  std::vector<std::pair<guint, gulong>> hooks_;  // signal, emission hook
};

}  // namespace tidewell
