#include "shell/platform/accessible_states.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "shell/shell_log.h"

namespace tidewell {
namespace {

using RefStateSet = AtkStateSet* (*)(AtkObject*);

// A class's function may call its parent class's, so each function a class had keeps
// being called where it was: one answer per distinct function (GTK 3 has a few dozen).
constexpr size_t kAnswers = 64;
// The functions the classes had, in the order they were first met. The classes' tables
// are the process's, and a function of a class has no room for more: so is this list.
std::array<RefStateSet, kAnswers> own{};
size_t owned = 0;

// Whether GTK would answer from nothing: an accessible whose widget is gone, or a
// label's link whose label is (its states are the label's).
bool gone(AtkObject* object) {
  if (GTK_IS_ACCESSIBLE(object))
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) == nullptr;
  return ATK_IS_HYPERLINK_IMPL(object) && atk_object_get_parent(object) == nullptr;
}

template <size_t At>
AtkStateSet* answer(AtkObject* object) {
  if (!gone(object)) {
    if (AtkStateSet* set = own[At](object)) return set;
  }
  AtkStateSet* defunct = atk_state_set_new();
  atk_state_set_add_state(defunct, ATK_STATE_DEFUNCT);
  return defunct;
}

template <size_t... At>
constexpr std::array<RefStateSet, kAnswers> answersOf(std::index_sequence<At...>) {
  return {&answer<At>...};
}
constexpr std::array<RefStateSet, kAnswers> answers =
    answersOf(std::make_index_sequence<kAnswers>());

bool looksAfter(RefStateSet f) {
  return std::find(answers.begin(), answers.end(), f) != answers.end();
}

// Looks after the class of `type` and those above it up to ATK's own, which answers a
// set: from a class already looked after up, all are.
void lookAfter(GType type) {
  for (; type != ATK_TYPE_OBJECT && g_type_is_a(type, ATK_TYPE_OBJECT);
       type = g_type_parent(type)) {
    auto* klass = static_cast<AtkObjectClass*>(g_type_class_peek(type));
    if (klass == nullptr || klass->ref_state_set == nullptr) continue;
    if (looksAfter(klass->ref_state_set)) return;
    const auto at =
        size_t(std::find(own.begin(), own.begin() + owned, klass->ref_state_set) - own.begin());
    if (at == kAnswers) {
      static bool told = false;
      if (!std::exchange(told, true))
        plog(std::string("Tidewell: accessible states: no room to look after ") +
             g_type_name(type));
      continue;
    }
    if (at == owned) own[owned++] = klass->ref_state_set;
    klass->ref_state_set = answers[at];
  }
}

gboolean stateChanged(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  lookAfter(G_TYPE_FROM_INSTANCE(g_value_get_object(params)));
  return TRUE;  // stays on
}

// A label's links notify no state change as they come: their label tells of them.
gboolean childrenChanged(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  lookAfter(G_TYPE_FROM_INSTANCE(g_value_get_object(params)));
  if (gpointer child = g_value_get_pointer(params + 2); ATK_IS_OBJECT(child))
    lookAfter(G_TYPE_FROM_INSTANCE(child));
  return TRUE;
}

}  // namespace

AccessibleStates::AccessibleStates() : atkClass_(g_type_class_ref(ATK_TYPE_OBJECT)) {
  for (auto [name, hook] : {std::pair{"state-change", &stateChanged},
                            std::pair{"children-changed", &childrenChanged}}) {
    const guint signal = g_signal_lookup(name, ATK_TYPE_OBJECT);
    hooks_.push_back({signal, g_signal_add_emission_hook(signal, 0, hook, nullptr, nullptr)});
  }
}

AccessibleStates::~AccessibleStates() {
  for (auto [signal, hook] : hooks_) g_signal_remove_emission_hook(signal, hook);
  g_type_class_unref(atkClass_);
}

}  // namespace tidewell
