/*
 * Builds the settings window's GTK widgets over a SettingsModel and keeps the two in step. A
 * user's edit goes from a widget's handler into the model, which is asked to save it; in the other
 * direction refresh() copies the whole model into the widgets, also whenever the model calls
 * onChange. During that copy syncing_ is set, so that the handlers do not take the program's own
 * changes for edits. segmented() and saveNote() add their part of the copy to syncs_, which
 * refresh() runs. All panes must be built before the first refresh(), since it touches widgets of
 * both tabs.
 */
#include "shell/platform/settings_views.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <optional>

#include "shell/app_config.h"
#include "shell/hot_key.h"
#include "shell/platform/gtk_tray.h"
#include "shell/screenpipe_local.h"

namespace tidewell {
namespace {

using SettingsUI::dot;
using SettingsUI::escaped;
using SettingsUI::kGreen;
using SettingsUI::kOrange;
using SettingsUI::kRed;
using SettingsUI::on;

GtkWidget* vbox(int spacing) { return gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing); }
GtkWidget* hbox(int spacing) { return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing); }

// An expanding child also fills the space it is given.
void add(GtkWidget* box, GtkWidget* child, bool expand = false) {
  gtk_box_pack_start(GTK_BOX(box), child, expand, expand, 0);
}

// One tab's page: a column with a border.
GtkWidget* pane() {
  GtkWidget* page = vbox(8);
  gtk_container_set_border_width(GTK_CONTAINER(page), 18);
  return page;
}

// Returns the box inside the frame, which is where callers add their rows. An empty header leaves
// out the title, as for the login section.
GtkWidget* section(GtkWidget* page, const std::string& header) {
  if (!header.empty()) add(page, SettingsUI::label("<b>" + escaped(header) + "</b>"));
  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* inner = vbox(10);
  gtk_container_set_border_width(GTK_CONTAINER(inner), 12);
  gtk_container_add(GTK_CONTAINER(frame), inner);
  add(page, frame);
  return inner;
}

// Shows `widget` and its children now, and leaves its visibility to refresh().
void toggled(GtkWidget* widget) {
  // The order matters: once the flag is set, show_all on this widget does nothing. The flag then
  // keeps a later show_all on a parent from bringing back what refresh() has hidden.
  gtk_widget_show_all(widget);
  gtk_widget_set_no_show_all(widget, TRUE);
}

// The child of `box` with the widget name `name` (segmented() names its buttons by value).
GtkWidget* named(GtkWidget* box, const std::string& name) {
  // The list is the caller's to free, the widgets in it are not. Without a match the result is
  // null. A widget that was never named answers with its class name, so the hidden button of
  // segmented() matches no value.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) {
    if (name == gtk_widget_get_name(GTK_WIDGET(c->data))) found = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return found;
}

// `content` in a scrolled window as tall as the content asks, up to a limit set later.
GtkWidget* scrolling(GtkWidget* content) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* s = GTK_SCROLLED_WINDOW(scroller);
  // With no horizontal scrolling the window must be as wide as the content; only the height can be
  // cut short.
  gtk_scrolled_window_set_policy(s, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(s, TRUE);
  gtk_scrolled_window_set_propagate_natural_height(s, TRUE);
  gtk_container_add(GTK_CONTAINER(scroller), content);
  return scroller;
}

// The height of the work area of the monitor `window` is on (the main monitor's before
// it shows); none with no monitor.
std::optional<int> workHeight(GtkWidget* window) {
  // Null until the window is realized, which is why the first monitor in the list stands in before
  // that.
  GdkWindow* shown = gtk_widget_get_window(window);
  GdkMonitor* monitor =
      shown ? gdk_display_get_monitor_at_window(gtk_widget_get_display(window), shown) : nullptr;
  if (monitor == nullptr) {
    Monitors monitors = GdkScreens::monitors();
    if (monitors.empty()) return std::nullopt;
    return int(monitors.front().workArea.h);
  }
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  return work.height;
}

// Caps the content of `window` so that the window, title bar and frame included, is
// at most its monitor's work area height less 60 pixels (740 with no monitor).
void capHeight(GtkWidget* window, GtkScrolledWindow* content) {
  std::optional<int> work = workHeight(window);
  // With a work area 1080 high the limit is 1020. If title bar and frame take 50, the content may
  // be 970 high. The floor of 100 keeps some content in view when very little room is left.
  int limit = work ? *work - 60 : 740;
  int around = gtk_widget_get_allocated_height(window) -
               gtk_widget_get_allocated_height(GTK_WIDGET(content));
  gtk_scrolled_window_set_max_content_height(content, std::max(limit - around, 100));
}

// A note above both tabs, wrapped to their width, named `name` for assistive tools.
GtkWidget* noteAboveTabs(const std::string& markup, const char* name) {
  GtkWidget* note = SettingsUI::label(markup);
  gtk_widget_set_name(note, name);
  gtk_label_set_max_width_chars(GTK_LABEL(note), 1);  // wrapped to the tabs' width
  gtk_widget_set_margin_start(note, 18);
  gtk_widget_set_margin_end(note, 18);
  gtk_widget_set_margin_top(note, 14);
  return note;
}

// The settings file cannot be read, so what the tabs show is not the user's and
// nothing typed is saved.
GtkWidget* unreadableNote(const std::string& text) {
  return noteAboveTabs(
      "<span foreground='" + std::string(kRed) + "'>⚠ " + escaped(text) + "</span>",
      "settings-unreadable");
}

// Where the settings are saved when config.json links elsewhere.
GtkWidget* linkedNote(const std::string& text) {
  return noteAboveTabs("<small>" + escaped(text) + "</small>", "settings-linked");
}

// Escapes the name itself, so callers pass plain text. The content is packed from the end of the
// row, which lines up the controls of a section on the far side.
GtkWidget* labelled(const std::string& name, GtkWidget* content) {
  GtkWidget* row = hbox(12);
  add(row, SettingsUI::label(escaped(name)));
  gtk_box_pack_end(GTK_BOX(row), content, FALSE, FALSE, 0);
  return row;
}

}  // namespace

// --- Shared helpers ---

// The closure reads none of the signal's arguments, so it suits a signal of any shape
// ("clicked" passes the widget, "notify::active" the object and the property too); a
// signal whose handlers return a value would get none from it.
void SettingsUI::on(gpointer widget, const char* signal, std::function<void()> fn) {
  using Callback = std::function<void()>;
  // Lives on the heap until GLib finalizes the closure, normally when the widget goes. Whatever fn
  // captures must therefore stay valid for as long as the widget can emit the signal.
  auto* held = new Callback(std::move(fn));
  GClosure* closure = g_closure_new_simple(sizeof(GClosure), held);
  g_closure_set_marshal(closure,
                        [](GClosure* c, GValue* result, guint, const GValue*, gpointer, gpointer) {
                          // A non-null result means the signal expects a return value, which fn
                          // cannot give.
                          g_warn_if_fail(result == nullptr);
                          (*static_cast<Callback*>(c->data))();
                        });
  g_closure_add_finalize_notifier(
      closure, held, [](gpointer data, GClosure*) { delete static_cast<Callback*>(data); });
  g_signal_connect_closure(widget, signal, closure, FALSE);
}

std::string SettingsUI::escaped(const std::string& text) {
  gchar* e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

std::string SettingsUI::dot(const std::string& colour, int size) {
  // Pango measures size in 1024ths of a point, so 7 becomes 7168. The colour goes into the markup
  // unescaped.
  return "<span foreground='" + colour + "' size='" + std::to_string(size * 1024) + "'>●</span>";
}

GtkWidget* SettingsUI::noChoice(GSList* group) {
  // A radio group keeps one button active, so "nothing chosen" needs a button of its own. The flag
  // keeps it out of sight when its parents are shown with show_all.
  GtkWidget* none = gtk_radio_button_new(group);
  gtk_widget_set_no_show_all(none, TRUE);
  return none;
}

GtkWidget* SettingsUI::label(const std::string& markup, bool caption) {
  GtkWidget* l = gtk_label_new(nullptr);
  // The text is read as Pango markup, so callers must pass anything not written as markup through
  // escaped() first; a stray ampersand or angle bracket would make it invalid.
  gtk_label_set_markup(GTK_LABEL(l),
                       caption ? ("<small>" + markup + "</small>").c_str() : markup.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
  if (caption) gtk_style_context_add_class(gtk_widget_get_style_context(l), "dim-label");
  return l;
}

// --- CheckCard ---

CheckCard::CheckCard(SettingsModel& model, std::function<void()> onEditClaude)
    : model_(model), onEditClaude_(std::move(onEditClaude)), box_(vbox(0)) {
  // Fills the card at once, so that it has its rows before the window's first refresh.
  refresh();
}

// Rebuilds the card from nothing each time, so no pointer to a row or one of its buttons may be
// kept between refreshes. The list of children is a copy, and destroying them does not disturb the
// walk.
void CheckCard::refresh() {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  std::vector<CheckRow> rows = model_.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // The line goes before each row but the first, so three rows get two separators.
    if (i > 0) add(box_, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    GtkWidget* row = rowView(rows[i]);
    gtk_widget_set_margin_start(row, 14);
    gtk_widget_set_margin_end(row, 14);
    gtk_widget_set_margin_top(row, 9);
    gtk_widget_set_margin_bottom(row, 9);
    add(box_, row);
  }
  gtk_widget_show_all(box_);
}

static GtkWidget* checkRowIcon(CheckRow::State state) {
  // The spinner is for a check still under way. Of the other states, whichever is neither ok nor
  // warn gets the red cross.
  if (state == CheckRow::State::checking) {
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    return spinner;
  }
  const char* glyph = state == CheckRow::State::ok     ? "✔"
                      : state == CheckRow::State::warn ? "!"
                                                       : "✖";
  const char* colour = state == CheckRow::State::ok     ? kGreen
                       : state == CheckRow::State::warn ? kOrange
                                                        : kRed;
  return SettingsUI::label("<span foreground='" + std::string(colour) +
                           "' size='large' weight='bold'>" + glyph + "</span>");
}

GtkWidget* CheckCard::rowView(const CheckRow& row) {
  GtkWidget* line = hbox(12);
  GtkWidget* icon = checkRowIcon(row.state);
  // A fixed size for spinner and glyph alike, so the titles stay in line when a check finishes.
  gtk_widget_set_size_request(icon, 20, 20);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  add(line, icon);
  GtkWidget* text = vbox(2);
  add(text, SettingsUI::label("<span weight='medium'>" + escaped(row.title) + "</span>"));
  if (!row.detail.empty()) add(text, SettingsUI::label(escaped(row.detail), true));
  GtkWidget* buttons = hbox(6);
  for (CheckRow::Action action : row.actions) {
    GtkWidget* b = nullptr;
    switch (action) {
      case CheckRow::Action::openScreenpipe:
        b = gtk_button_new_with_label(ScreenpipeLocal::appPath() ? "Open screenpipe"
                                                                 : "Get screenpipe");
        // Captures the model's address and not the card, since the handler needs nothing else.
        on(b, "clicked", [m = &model_] { m->openRecorder(); });
        break;
      case CheckRow::Action::findToken:
        b = gtk_button_new_with_label(model_.detecting ? "Looking…" : "Find token");
        // Greyed out while a search is running, so a second one cannot be started from here.
        gtk_widget_set_sensitive(b, !model_.detecting);
        on(b, "clicked", [m = &model_] { m->findToken(); });
        break;
      case CheckRow::Action::editClaude:
        // Without a handler for it the action is not offered. The continue leaves the switch and
        // moves on to the next action, so the null button never reaches add().
        if (!onEditClaude_) continue;
        b = gtk_button_new_with_label("Change");
        on(b, "clicked", onEditClaude_);
        break;
    }
    add(buttons, b);
  }
  GList* offered = gtk_container_get_children(GTK_CONTAINER(buttons));
  if (offered) {
    gtk_widget_set_margin_top(buttons, 6);
    add(text, buttons);
  }
  g_list_free(offered);
  add(line, text, true);
  return line;
}

// --- RouteLine ---

RouteLine::RouteLine() : box_(vbox(2)) {
  GtkWidget* top = hbox(6);
  title_ = SettingsUI::label("");
  add(top, title_);
  detail_ = SettingsUI::label("", true);
  gtk_widget_set_margin_start(detail_, 13);
  add(box_, top);
  add(box_, detail_);
}

void RouteLine::set(const SettingsModel::RouteStatus& status) {
  // Anything that is not bad or warn is green, a state of checking included; checkRowIcon()
  // instead falls back to red.
  const char* colour = status.look == CheckRow::State::bad    ? kRed
                       : status.look == CheckRow::State::warn ? kOrange
                                                              : kGreen;
  gtk_label_set_markup(
      GTK_LABEL(title_),
      (dot(colour, 7) + "  <span weight='medium'>" + escaped(status.title) + "</span>").c_str());
  gtk_label_set_markup(GTK_LABEL(detail_),
                       ("<small>" + escaped(status.detail) + "</small>").c_str());
}

// --- ShortcutRecorder ---

ShortcutRecorder::ShortcutRecorder(SettingsModel& model, std::function<void(bool)> recordingChanged)
    : model_(model), recordingChanged_(std::move(recordingChanged)), box_(vbox(2)) {
  GtkWidget* row = hbox(6);
  button_ = gtk_button_new_with_label("");
  gtk_widget_set_name(button_, "shortcut");
  gtk_widget_set_size_request(button_, 96, -1);
  reset_ = gtk_button_new_with_label("Reset");
  // One button does both: a click while recording ends it without a change.
  on(button_, "clicked", [this] { recording() ? stop() : start(); });
  on(reset_, "clicked", [this] { model_.setShortcut(Shortcut::defaultShortcut()); });
  add(row, button_);
  add(row, reset_);
  status_ = vbox(2);
  gtk_widget_set_name(status_, "shortcut-status");
  add(box_, row);
  add(box_, status_);
  // The status outlives the recorder for a moment: its last unmap finds nothing to stop.
  std::weak_ptr<bool> alive = alive_;
  for (bool mapped : {true, false}) {
    // The model is told to listen for the shortcut only while the status lines are on screen, so
    // changing tabs or closing the window turns it off. The handlers belong to the widget, hence
    // the check that the recorder still exists.
    on(status_, mapped ? "map" : "unmap", [alive, m = &model_, mapped] {
      if (alive.lock()) m->hearShortcut(mapped);
    });
  }
}

ShortcutRecorder::~ShortcutRecorder() {
  // Takes the key handler off the window first, because it holds a pointer to this recorder.
  stop();
  // Once alive_ is gone the unmap handler does nothing, so a recorder that ends while still on
  // screen must tell the model here.
  if (gtk_widget_get_mapped(status_)) model_.hearShortcut(false);
}

void ShortcutRecorder::start() {
  GtkWidget* top = gtk_widget_get_toplevel(box_);
  // For a widget outside any window GTK returns its topmost ancestor, which has no key presses to
  // offer. Recording then does not begin.
  if (!GTK_IS_WINDOW(top)) return;
  model_.shortcutNote.clear();
  recordingChanged_(true);
  // Connected on the window, so it runs before GTK passes the key to the focused widget or to a
  // shortcut. handler_ is set before changed(), so a redraw that follows already finds the
  // recording under way.
  handler_ = g_signal_connect(top, "key-press-event", G_CALLBACK(keyPressed), this);
  model_.changed();
}

void ShortcutRecorder::stop() {
  // Lets the destructor and keyPressed() call this without asking first.
  if (!recording()) return;
  recordingChanged_(false);
  // The window is looked up again and not remembered, so box_ must still be inside the one that
  // start() connected to.
  g_signal_handler_disconnect(gtk_widget_get_toplevel(box_), handler_);
  handler_ = 0;
  model_.changed();
}

gboolean ShortcutRecorder::keyPressed(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* r = static_cast<ShortcutRecorder*>(self);
  // Keeps the four real modifiers only. Caps Lock and Num Lock are part of the state too, and with
  // Num Lock on a plain Escape would otherwise not count as plain.
  guint mods = event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  // Pressing Ctrl on the way to Ctrl+K is swallowed and recording goes on; the next key that is
  // not a modifier decides.
  if (event->is_modifier) return TRUE;
  if (event->keyval == GDK_KEY_Escape && mods == 0) {
    // Ends without a change.
  } else if ((event->keyval == GDK_KEY_BackSpace || event->keyval == GDK_KEY_Delete) &&
             (mods & ~GDK_SHIFT_MASK) == 0) {
    // Backspace or Delete, alone or with Shift, brings back the default. With Ctrl, Alt or Super
    // held, such as Ctrl+Delete, it is tried as a shortcut like other keys.
    r->model_.setShortcut(Shortcut::defaultShortcut());
  } else if (std::optional<Shortcut> s =
                 Shortcut::fromKeyEvent(event->hardware_keycode, event->state)) {
    r->model_.setShortcut(*s);  // the key by its place, whatever the layout
  }
  // After setShortcut(), so the model has the new shortcut before the owner hears that recording
  // ended. A key that gives no shortcut ends the recording as well and changes nothing.
  r->stop();
  return TRUE;
}

void ShortcutRecorder::refresh() {
  gtk_button_set_label(GTK_BUTTON(button_),
                       recording() ? "Press keys…" : model_.shortcutText().c_str());
  // Offered only when there is something to reset, and not during a recording.
  gtk_widget_set_visible(reset_, !recording() && !(model_.shortcut == Shortcut::defaultShortcut()));
  // Replaces the lines but keeps status_ itself, whose map and unmap signals switch the model's
  // listening on and off.
  GList* old = gtk_container_get_children(GTK_CONTAINER(status_));
  for (GList* c = old; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(old);
  using Look = SettingsModel::ShortcutLine::Look;
  for (const SettingsModel::ShortcutLine& line : model_.shortcutLines()) {
    if (line.look == Look::hint) {
      add(status_, SettingsUI::label(escaped(line.text), true));
      continue;
    }
    // Hints were dealt with above, so of the remaining lines those that do not work get the orange
    // warning.
    bool works = line.look == Look::works;
    add(status_,
        SettingsUI::label("<small><span foreground='" + std::string(works ? kGreen : kOrange) +
                          "'>" + (works ? "✔ " : "⚠ ") + escaped(line.text) + "</span></small>"));
  }
  gtk_widget_show_all(status_);
}

// --- SettingsWindow ---

SettingsWindow::SettingsWindow(std::unique_ptr<SettingsModel> model, MainLoop& loop, Hooks hooks)
    : model_(std::move(model)), hooks_(std::move(hooks)) {
  stack_ = gtk_stack_new();
  // Lets the stack take the height of the tab in view, not that of the taller one.
  gtk_stack_set_vhomogeneous(GTK_STACK(stack_), FALSE);
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_add_titled(GTK_STACK(stack_), connectionPane(), "connection", "Connection");
  gtk_stack_add_titled(GTK_STACK(stack_), customizePane(), "customize", "Customize");
  gtk_widget_set_size_request(stack_, 500, -1);
  GtkWidget* content = vbox(0);
  // Both notes are built from the model as it is now and are not part of refresh(), so a later
  // change to these texts does not show in an open window.
  if (!model_->unreadable.empty()) add(content, unreadableNote(model_->unreadable));
  if (!model_->linked.empty()) add(content, linkedNote(model_->linked));
  add(content, stack_, true);
  GtkWidget* scroller = scrolling(content);
  hosted_ = std::make_unique<HostedWindow>("Tidewell Settings", scroller, loop);
  GtkWidget* switcher = gtk_stack_switcher_new();
  gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack_));
  gtk_header_bar_set_custom_title(hosted_->header(), switcher);
  // What the title bar and frame take is known once the window has its size.
  g_signal_connect_after(hosted_->window(), "size-allocate",
                         G_CALLBACK(+[](GtkWidget* window, GdkRectangle*, gpointer scroller) {
                           // Setting the limit may cause another allocation, where this runs
                           // again. What surrounds the content stays the same size, so the second
                           // result equals the first, and GTK ignores an unchanged limit.
                           capHeight(window, GTK_SCROLLED_WINDOW(scroller));
                         }),
                         scroller);
  // Set only after all widgets exist, as refresh() uses them, and before runChecks(), so that
  // changes the checks report reach the window.
  model_->onChange = [this] { refresh(); };
  refresh();
  model_->runChecks(false);
}

SettingsWindow::~SettingsWindow() {
  recorder_.reset();
  // The callback holds a pointer to this window, so it must not be called while the members are
  // being destroyed.
  model_->onChange = nullptr;
}

// Takes the names given to the stack in the constructor, "connection" or "customize", not the
// titles.
void SettingsWindow::showTab(const std::string& name) {
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), name.c_str());
}

GtkEntry* SettingsWindow::credentialEntry(const std::string& which) {
  // Any name other than "token" and "key" gives the invite entry.
  return GTK_ENTRY(which == "token" ? token_ : which == "key" ? key_ : invite_);
}

// Makes a row of joined radio buttons, one for each pair of title and value. The selection is not
// stored here: current reads it back from the model at each refresh, and chosen passes on the
// user's pick.
GtkWidget* SettingsWindow::segmented(
    const std::vector<std::pair<std::string, std::string>>& choices,
    std::function<std::string()> current, std::function<void(const std::string&)> chosen) {
  GtkWidget* box = hbox(0);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "linked");
  GSList* group = nullptr;
  for (const auto& [title, value] : choices) {
    GtkWidget* b = gtk_radio_button_new_with_label(group, title.c_str());
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    // Without the indicator a radio button looks like an ordinary push button, which suits the
    // joined row.
    gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(b), FALSE);
    gtk_widget_set_name(b, value.c_str());
    on(b, "toggled", [this, b, value = value, chosen] {
      // A click emits "toggled" twice, on the button that goes off and on the one that goes on.
      // The test for active lets only the second through, so chosen runs once.
      if (!syncing_ && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) chosen(value);
    });
    syncs_.push_back([b, value = value, current] {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), current() == value);
    });
    add(box, b);
  }
  // GTK does not let the active button of a group be switched off alone. If the model holds a
  // value that is not among the choices, the old button would stay lit, so this hidden one is made
  // active instead.
  GtkWidget* none = SettingsUI::noChoice(group);
  add(box, none);
  syncs_.push_back([none, choices, current] {
    const std::string now = current();
    if (std::none_of(choices.begin(), choices.end(),
                     [&](const auto& c) { return c.second == now; }))
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none), TRUE);
  });
  return box;
}

// Adds a red line that shows what the model has to say about saving these keys. It is asked again
// at each refresh, and an empty answer hides the line.
void SettingsWindow::saveNote(GtkWidget* section, std::vector<std::string_view> keys) {
  GtkWidget* note = SettingsUI::label("");
  add(section, note);
  toggled(note);
  syncs_.push_back([this, note, keys = std::move(keys)] {
    std::string text = model_->saveNote(keys);
    gtk_label_set_markup(GTK_LABEL(note), ("<small><span foreground='" + std::string(kRed) + "'>" +
                                           escaped(text) + "</span></small>")
                                              .c_str());
    gtk_widget_set_visible(note, !text.empty());
  });
}

GtkWidget* SettingsWindow::connectionPane() {
  // The handlers below capture this reference, which works because the window owns the model.
  SettingsModel& m = *model_;
  GtkWidget* page = pane();
  GtkWidget* check = section(page, "Setup check");
  // No handler for changing Claude is passed, so the card leaves out its Change button: the choice
  // is right below on this page.
  card_ = std::make_unique<CheckCard>(m, nullptr);
  add(check, card_->widget());
  GtkWidget* againRow = hbox(0);
  checkAgain_ = gtk_button_new_with_label("Check again");
  on(checkAgain_, "clicked", [&m] { m.runChecks(false); });
  gtk_box_pack_end(GTK_BOX(againRow), checkAgain_, FALSE, FALSE, 0);
  add(check, againRow);

  GtkWidget* claude = section(page, "Claude");
  GtkWidget* routes = segmented(
      {{"Invite code", "proxy"}, {"API key", "key"}, {"Claude Code", "cli"}},
      [&m] { return m.backend; },
      [&m](const std::string& v) {
        m.setBackend(v);
        m.scheduleChecks();
      });
  // Kept apart from its neighbours because refresh() hides this one choice when it does not apply.
  claudeCodeRoute_ = named(routes, "cli");
  toggled(claudeCodeRoute_);
  add(claude, labelled("Connect with", routes));
  // Runs for each edit, so at every keystroke. The model gets the text first, since saveInvite()
  // and the checks are given no text of their own.
  invite_ = secretEntry("From the Tidewell team", [this, &m](const std::string& text) {
    m.invite = text;
    m.saveInvite();
    m.scheduleChecks();
    refresh();
  });
  key_ =
      secretEntry(std::string(SetupCheck::kKeyPrefix) + "…", [this, &m](const std::string& text) {
        m.apiKey = text;
        m.saveKey();
        m.scheduleChecks();
        refresh();
      });
  inviteRow_ = labelled("Invite code", invite_);
  keyRow_ = labelled("Anthropic API key", key_);
  add(claude, inviteRow_);
  add(claude, keyRow_);
  // The rows must be complete by now: toggled() shows the children a row has at that moment, and
  // later calls to show_all pass it by.
  toggled(inviteRow_);
  toggled(keyRow_);
  route_ = std::make_unique<RouteLine>();
  add(claude, route_->widget());

  GtkWidget* recorder = section(page, "screenpipe");
  token_ = secretEntry("sp-…", [this, &m](const std::string& text) {
    m.token = text;
    m.saveToken();
    m.scheduleChecks();
    refresh();
  });
  add(recorder, labelled("Token", token_));
  GtkWidget* detectRow = hbox(10);
  detectButton_ = gtk_button_new_with_label("Detect automatically");
  on(detectButton_, "clicked", [&m] { m.findToken(); });
  detectNote_ = SettingsUI::label("", true);
  add(detectRow, detectButton_);
  add(detectRow, detectNote_, true);
  add(recorder, detectRow);
  saveNote(recorder, {"screenpipe_token"});
  return page;
}

// An entry that masks its text. edited gets the full text after each change by the user, but not
// when refresh() fills the entry.
GtkWidget* SettingsWindow::secretEntry(const std::string& placeholder,
                                       std::function<void(const std::string&)> edited) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), placeholder.c_str());
  on(entry, "changed", [this, entry, edited] {
    if (!syncing_) edited(gtk_entry_get_text(GTK_ENTRY(entry)));
  });
  return entry;
}

GtkWidget* SettingsWindow::customizePane() {
  SettingsModel& m = *model_;
  GtkWidget* page = pane();
  GtkWidget* shortcut = section(page, "Shortcut");
  recorder_ =
      std::make_unique<ShortcutRecorder>(m, [this](bool on) { hooks_.shortcutRecording(on); });
  add(shortcut, labelled("Open Tidewell", recorder_->widget()));

  GtkWidget* window = section(page, "Window");
  add(window, labelled("Opens as", segmented(
                                       {{"Compact", "compact"}, {"Expanded", "expanded"}},
                                       [&m] { return m.windowMode; },
                                       [&m](const std::string& v) { m.setWindowMode(v); })));
  add(window,
      labelled("Look back over",
               segmented(
                   {{"1 hour", "1h"}, {"3 hours", "3h"}, {"Today", "today"}},
                   [&m] { return m.window; }, [&m](const std::string& v) { m.setWindow(v); })));
  saveNote(window, {"window_mode", "analysis_window"});

  GtkWidget* claude = section(page, "Claude Code");
  GtkWidget* terminals = segmented(
      {{"Warp", "warp"}, {"Terminal", "terminal"}}, [&m] { return m.terminal; },
      [&m](const std::string& v) {
        m.terminal = v;
        m.saveTerminal();
        m.changed();
      });
  // Decided once, when the pane is built. The button stays visible but greyed out, so a saved
  // choice of Warp can still be seen.
  gtk_widget_set_sensitive(named(terminals, "warp"), m.warpInstalled);
  add(claude, labelled("Terminal", terminals));
  commandCombo_ = gtk_combo_box_text_new();
  on(commandCombo_, "changed", [this, &m] {
    // refresh() empties and refills this list, and each step may emit "changed". Without the guard
    // those steps would overwrite the user's command.
    if (syncing_) return;
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(commandCombo_));
    // Null when no line is active, and then there is no command to store.
    if (!text) return;
    m.claudeCommand = text;
    g_free(text);
    m.saveClaudeCommand();
    m.changed();
  });
  add(claude, labelled("Command", commandCombo_));
  commandDetail_ = SettingsUI::label("", true);
  // Cut in the middle, so that both the start and the end of a long text stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(commandDetail_), PANGO_ELLIPSIZE_MIDDLE);
  add(claude, commandDetail_);
  GtkWidget* folderRow = hbox(6);
  folderLabel_ = SettingsUI::label("");
  gtk_label_set_ellipsize(GTK_LABEL(folderLabel_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_line_wrap(GTK_LABEL(folderLabel_), FALSE);
  GtkWidget* choose = gtk_button_new_with_label("Choose…");
  on(choose, "clicked", [&m] { m.chooseFolder(); });
  folderReset_ = gtk_button_new_from_icon_name("edit-clear-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(folderReset_), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(folderReset_, "Back to Home");
  on(folderReset_, "clicked", [&m] { m.resetFolder(); });
  add(folderRow, folderLabel_);
  add(folderRow, choose);
  add(folderRow, folderReset_);
  add(claude, labelled("Default folder", folderRow));
  GtkWidget* testRow = hbox(6);
  add(testRow, SettingsUI::label("Used when an item has no folder of its own.", true), true);
  testButton_ = gtk_button_new_with_label("Test");
  gtk_widget_set_name(testButton_, "claude-test");
  on(testButton_, "clicked", [&m] { m.testClaude(); });
  add(testRow, testButton_);
  add(claude, testRow);
  testNote_ = SettingsUI::label("", true);
  add(claude, testNote_);
  saveNote(claude, {"terminal", "claude_command", "claude_folder"});

  GtkWidget* login = section(page, "");
  loginSwitch_ = gtk_switch_new();
  gtk_widget_set_name(loginSwitch_, "launch-at-login");
  // The property signal has no return value, which on() requires; the switch's own "state-set"
  // signal wants one.
  on(loginSwitch_, "notify::active", [this, &m] {
    if (!syncing_) m.setLaunchAtLogin(gtk_switch_get_active(GTK_SWITCH(loginSwitch_)));
  });
  add(login, labelled("Launch at login", loginSwitch_));
  loginNote_ = SettingsUI::label("", true);
  add(login, loginNote_);
  for (GtkWidget* w : {commandDetail_, folderReset_, testNote_, loginNote_}) toggled(w);
  // Runs each time the tab comes on screen, so a window that stays on the Connection tab does not
  // load the commands.
  on(page, "map", [&m] { m.loadClaudeCommands(false); });
  return page;
}

void SettingsWindow::refresh() {
  SettingsModel& m = *model_;
  // Must stay set until the last widget is filled. An early return added in between would leave it
  // set, and from then on the user's edits would be ignored.
  syncing_ = true;
  auto setText = [](GtkWidget* entry, const std::string& text) {
    // Writing the text anew moves the cursor to the start. As refresh() also runs at each
    // keystroke, the entry being typed in must be left alone when it already matches.
    if (text != gtk_entry_get_text(GTK_ENTRY(entry)))
      gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
  };
  setText(invite_, m.invite);
  setText(key_, m.apiKey);
  setText(token_, m.token);
  // The route picker offers "Claude Code" only with the tool, or when it is the choice.
  gtk_widget_set_visible(claudeCodeRoute_, m.hasCLI || m.backend == "cli");
  // "key" shows the API key row and "cli" neither row. Everything else, "proxy" as well as a value
  // not known here, shows the invite row.
  gtk_widget_set_visible(keyRow_, m.backend == "key");
  gtk_widget_set_visible(inviteRow_, m.backend != "key" && m.backend != "cli");
  route_->set(m.routeStatus());
  card_->refresh();
  gtk_widget_set_sensitive(checkAgain_, !m.checking());
  gtk_button_set_label(GTK_BUTTON(detectButton_),
                       m.detecting ? "Detecting…" : "Detect automatically");
  gtk_widget_set_sensitive(detectButton_, !m.detecting);
  gtk_label_set_markup(GTK_LABEL(detectNote_),
                       ("<small>" + escaped(m.detectNote) + "</small>").c_str());

  recorder_->refresh();
  // Brings the joined buttons and save notes up to date. In each group the hidden button comes
  // after the visible ones, the order in which segmented() added them.
  for (auto& sync : syncs_) sync();
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(commandCombo_));
  SettingsModel::Commands commands = m.claudeCommands;
  // With no list of commands yet, the configured one stands in it alone, so the box is not blank.
  if (commands.empty()) commands.push_back({m.claudeCommand, ""});
  std::string detail;
  for (size_t i = 0; i < commands.size(); ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(commandCombo_), commands[i].name.c_str());
    // The first entry with the configured name is selected. If it has no detail, a later one of
    // the same name takes its place: with details "" and "x" the second wins. With no match
    // nothing is selected and the detail line is hidden.
    if (commands[i].name == m.claudeCommand && detail.empty()) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(commandCombo_), static_cast<int>(i));
      detail = commands[i].detail;
    }
  }
  gtk_label_set_markup(GTK_LABEL(commandDetail_),
                       ("<small>" + escaped(detail) + "</small>").c_str());
  gtk_widget_set_visible(commandDetail_, !detail.empty());
  // Set as plain text, so the path is not escaped here.
  gtk_label_set_text(GTK_LABEL(folderLabel_),
                     m.claudeFolder.empty() ? "Home" : m.claudeFolder.c_str());
  gtk_widget_set_visible(folderReset_, !m.claudeFolder.empty());
  std::string help = "Opens " + std::string(m.terminal == "warp" ? "Warp" : "Terminal") +
                     " with “" + m.claudeCommand + " --version”";
  gtk_widget_set_tooltip_text(testButton_, help.c_str());
  gtk_switch_set_active(GTK_SWITCH(loginSwitch_), m.launchAtLogin);
  using Note = std::pair<GtkWidget*, const std::string*>;
  // The pairs point at the model's strings and copy nothing. A note without text is hidden, so it
  // leaves no gap in its section.
  for (const auto& [label, text] : {Note{testNote_, &m.testNote}, Note{loginNote_, &m.loginNote}}) {
    gtk_label_set_markup(GTK_LABEL(label), ("<small>" + escaped(*text) + "</small>").c_str());
    gtk_widget_set_visible(label, !text->empty());
  }
  syncing_ = false;
}

}  // namespace tidewell
