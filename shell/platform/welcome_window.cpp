/*
 * Builds the four pages of a first-run window once, then keeps them in step with one
 * SettingsModel. A click or an edit either writes to the model or changes the step, and refresh()
 * then copies the model and the step into the widgets of all pages, shown or not. The model's
 * onChange leads to the same refresh(), so results that come later take the same path. While
 * refresh() runs, syncing_ is set so that handlers can tell its own widget changes from the
 * user's. The pages must therefore exist before the first refresh(), and onChange is cleared
 * before the window goes.
 */
#include "shell/platform/welcome_window.h"

#include <cstdlib>

#include "shell/app_config.h"
#include "shell/welcome_flow.h"

namespace tidewell {
namespace {

using SettingsUI::escaped;
using SettingsUI::label;
using SettingsUI::on;

GtkWidget* column(int spacing) { return gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing); }
GtkWidget* row(int spacing) { return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing); }
// `expand` is passed for both expand and fill, so a child that gets the spare room also stretches
// over it.
void put(GtkWidget* box, GtkWidget* child, bool expand = false) {
  gtk_box_pack_start(GTK_BOX(box), child, expand, expand, 0);
}
// The label reads its text as markup, so plain text is escaped before it goes between the tags.
GtkWidget* heading(const std::string& text) {
  return label("<span size='x-large' weight='semibold'>" + escaped(text) + "</span>");
}
GtkWidget* secondary(const std::string& text) {
  GtkWidget* l = label(escaped(text));
  gtk_style_context_add_class(gtk_widget_get_style_context(l), "dim-label");
  return l;
}
GtkWidget* secretEntry(const char* placeholder) {
  GtkWidget* e = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(e), FALSE);
  gtk_entry_set_placeholder_text(GTK_ENTRY(e), placeholder);
  return e;
}

// `hex` gives only the red, green and blue; the opacity is `alpha`, from 0 to 1.
void setRGB(cairo_t* cr, const char* hex, double alpha = 1) {
  GdkRGBA c;
  gdk_rgba_parse(&c, hex);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha);
}

// Adds the outline to the path and leaves the filling to the caller. Each end is a half circle of
// radius h / 2 and cairo joins the two with straight lines, so `w` should be no less than `h`: a
// bar 8 wide and 6 high has its arcs centred 3 and 5 from its left edge.
void roundedBar(cairo_t* cr, double x, double y, double w, double h) {
  double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, G_PI / 2);
  cairo_arc(cr, x + r, y + r, r, G_PI / 2, 3 * G_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

WelcomeWindow::WelcomeWindow(std::unique_ptr<SettingsModel> model, MainLoop& loop,
                             std::function<void()> onFinish)
    : model_(std::move(model)),
      onFinish_(std::move(onFinish)),
      step_(WelcomeFlow::firstStep(std::getenv("TIDEWELL_ONBOARDING_STEP"))) {
  root_ = column(0);
  gtk_container_set_border_width(GTK_CONTAINER(root_), 28);
  indicator_ = gtk_drawing_area_new();
  // Room for four bars: one of 22, three of 8 and three gaps of 6 take 64 of the 70, and 6 is the
  // height of a bar.
  gtk_widget_set_size_request(indicator_, 70, 6);
  gtk_widget_set_halign(indicator_, GTK_ALIGN_START);
  g_signal_connect(indicator_, "draw", G_CALLBACK(drawIndicator), this);
  put(root_, indicator_);
  sampleNote_ = label("");
  gtk_widget_set_name(sampleNote_, "welcome-sample-note");
  gtk_widget_set_margin_top(sampleNote_, 18);
  // Whether the note shows is decided in refresh(); without this a show_all on the tree around it
  // would reveal it while empty.
  gtk_widget_set_no_show_all(sampleNote_, TRUE);
  put(root_, sampleNote_);
  stack_ = gtk_stack_new();
  gtk_widget_set_margin_top(stack_, 22);
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  // The stack takes the height of the page it shows, not that of its tallest page.
  gtk_stack_set_vhomogeneous(GTK_STACK(stack_), FALSE);
  // Shown before they are added: the stack shows only a page that is shown, so the
  // first step can be any of them.
  int n = 0;
  // A page's place in this list is its step number and, as text, its name in the stack. setStep()
  // finds pages by that name, and the check card jumps to page 1, so a new order here changes
  // where both lead.
  for (GtkWidget* page : {recorderStep(), claudeStep(), pullStep(), checkStep()}) {
    gtk_widget_show_all(page);
    gtk_stack_add_named(GTK_STACK(stack_), page, std::to_string(n++).c_str());
  }
  put(root_, stack_, true);

  GtkWidget* buttons = row(8);
  gtk_widget_set_margin_top(buttons, 16);
  back_ = gtk_button_new_with_label("Back");
  checkAgain_ = gtk_button_new_with_label("Check again");
  continue_ = gtk_button_new_with_label("");
  gtk_style_context_add_class(gtk_widget_get_style_context(continue_), "suggested-action");
  // GTK takes only a widget that can be a default as the window's default, which this button
  // becomes below.
  gtk_widget_set_can_default(continue_, TRUE);
  on(back_, "clicked", [this] { back(); });
  on(checkAgain_, "clicked", [this] { model_->runChecks(false); });
  on(continue_, "clicked", [this] { continueStep(); });
  put(buttons, back_);
  // Packed from the right end inwards: the first one added is the rightmost, with "Check again" to
  // its left.
  gtk_box_pack_end(GTK_BOX(buttons), continue_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttons), checkAgain_, FALSE, FALSE, 0);
  put(root_, buttons);
  for (GtkWidget* w : {back_, checkAgain_}) gtk_widget_set_no_show_all(w, TRUE);

  hosted_ = std::make_unique<HostedWindow>("Welcome to Tidewell", root_, loop);
  gtk_window_set_default(hosted_->window(), continue_);
  // Set only now, when every widget that refresh() touches has been made.
  model_->onChange = [this] { refresh(); };
  // Goes through setStep() even for the first step, so that its page, size, focus and, on the last
  // step, the checks are set up as for a later move.
  setStep(step_);
  model_->checkHealth();
  if (model_->token.empty()) model_->detect();
}

// The callback holds a bare `this`. It is cleared before the members are destroyed, so that no
// change reported meanwhile through it reaches refresh() with widgets or members already gone.
WelcomeWindow::~WelcomeWindow() { model_->onChange = nullptr; }

// `step` must be the number of a page added in the constructor. step_ is stored first because
// refresh() reads it, also when a model change made by runChecks() is what calls it. Each arrival
// at the last step runs the checks again, so that they see what was changed on the earlier pages.
void WelcomeWindow::setStep(int step) {
  step_ = step;
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), std::to_string(step).c_str());
  // 56 is twice the border of 28 set on root_. The request is 444 by 424 on the last step and 444
  // by 284 on the others; it is a minimum, so a page that needs more room still gets it.
  gtk_widget_set_size_request(root_, 500 - 56, (step == WelcomeFlow::kLastStep ? 480 : 340) - 56);
  if (step == WelcomeFlow::kLastStep) model_->runChecks(false);
  refresh();
  gtk_widget_grab_focus(continue_);
}

void WelcomeWindow::continueStep() {
  if (step_ == WelcomeFlow::kLastStep) {
    onFinish_();  // may destroy this window
    return;
  }
  setStep(WelcomeFlow::next(step_, *model_));
}

// Step 0 has no page before it: the button is hidden there, and the test keeps -1 from being
// looked up in the stack.
void WelcomeWindow::back() {
  if (step_ > 0) setStep(step_ - 1);
}

// The dot, the status text and the hint are made empty here; refresh() fills them from the
// recorder's status and the token.
GtkWidget* WelcomeWindow::recorderStep() {
  GtkWidget* page = column(12);
  put(page, heading("Is screenpipe recording?"));
  put(page, secondary("Tidewell reads your day from screenpipe, locally. Nothing leaves this "
                      "computer except what Claude needs to write a step."));
  GtkWidget* status = row(8);
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_container_set_border_width(GTK_CONTAINER(status), 12);
  gtk_container_add(GTK_CONTAINER(frame), status);
  statusDot_ = label("");
  statusText_ = label("");
  GtkWidget* again = gtk_button_new_with_label("Check again");
  // The same pair of calls as when the window opens: detection is tried again only while there is
  // still no token.
  on(again, "clicked", [this] {
    model_->checkHealth();
    if (model_->token.empty()) model_->detect();
  });
  put(status, statusDot_);
  put(status, statusText_, true);
  put(status, again);
  put(page, frame);
  recorderHint_ = label("", true);
  put(page, recorderHint_);
  return page;
}

// Makes the fields of both the invite and the key route at once; refresh() shows the one that fits
// the chosen backend. routes_ stays an empty holder here, as its buttons are made anew in each
// refresh().
GtkWidget* WelcomeWindow::claudeStep() {
  GtkWidget* page = column(12);
  put(page, heading("Connect Claude"));
  put(page, secondary("Claude reads what screenpipe saw and writes the next step."));
  routes_ = row(0);
  put(page, routes_);
  inviteBox_ = column(4);
  invite_ = secretEntry("Invite code from the Tidewell team");
  put(inviteBox_, label("Invite code", true));
  put(inviteBox_, invite_);
  keyBox_ = column(4);
  key_ = secretEntry((std::string(SetupCheck::kKeyPrefix) + "…").c_str());
  put(keyBox_, label("Anthropic API key", true));
  put(keyBox_, key_);
  GtkWidget* link = gtk_link_button_new_with_label("https://console.anthropic.com/settings/keys",
                                                   "Get a key at console.anthropic.com →");
  gtk_widget_set_halign(link, GTK_ALIGN_START);
  put(keyBox_, link);
  // The order matters: show_all skips a widget once no-show-all is set on it, so the children are
  // shown first. From then on refresh() only has to switch the box itself.
  for (GtkWidget* box : {inviteBox_, keyBox_}) {
    gtk_widget_show_all(box);
    gtk_widget_set_no_show_all(box, TRUE);
    put(page, box);
  }
  // Typed text goes straight into the model. When refresh() sets the entry, this signal fires too;
  // without the syncing_ test it would call refresh() from inside itself.
  on(invite_, "changed", [this] {
    if (!syncing_) model_->invite = gtk_entry_get_text(GTK_ENTRY(invite_));
    if (!syncing_) refresh();
  });
  on(key_, "changed", [this] {
    if (!syncing_) model_->apiKey = gtk_entry_get_text(GTK_ENTRY(key_));
    if (!syncing_) refresh();
  });
  route_ = std::make_unique<RouteLine>();
  put(page, route_->widget());
  put(page, label("It stays on this computer. You can change it later in Settings.", true));
  return page;
}

GtkWidget* WelcomeWindow::pullStep() {
  GtkWidget* page = row(26);
  GtkWidget* text = column(12);
  put(text, heading("Pull the red dot down"));
  put(text, secondary("It's in your tray. Pull it down to go back through your day: what you left "
                      "unfinished is marked. Stop on a moment, then Launch."));
  put(text, label("<span foreground='gray'>Click it for status. Ctrl+Alt+P opens Tidewell "
                  "anywhere.</span>"));
  put(text, label("Can't see the dot? Your panel may have no tray: add a tray or "
                  "status-icon extension.",
                  true));
  put(page, text, true);
  pullArt_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(pullArt_, 40, 150);
  gtk_widget_set_valign(pullArt_, GTK_ALIGN_START);
  g_signal_connect(pullArt_, "draw", G_CALLBACK(drawPull), this);
  pullTicks_ = std::make_unique<FrameTicks>(pullArt_);
  // The stack maps a page when it shows it and unmaps it when it leaves it, so the animation runs
  // only while the picture is mapped.
  on(pullArt_, "map", [this] { pullShown(true); });
  on(pullArt_, "unmap", [this] { pullShown(false); });
  put(page, pullArt_);
  return page;
}

void WelcomeWindow::pullShown(bool shown) {
  if (!shown) return pullTicks_->stop();
  // Where the desktop asks for no animations the picture shows the dot pulled down.
  if (!GtkLook::animations()) {
    pulled_ = 1;
    return gtk_widget_queue_draw(pullArt_);
  }
  // A tick only stores the new position and asks for a redraw; drawPull() reads pulled_ when GTK
  // next paints.
  pullTicks_->start([this](double elapsed) {
    pulled_ = Motion::pull(elapsed);
    gtk_widget_queue_draw(pullArt_);
    return true;
  });
}

GtkWidget* WelcomeWindow::checkStep() {
  GtkWidget* page = column(12);
  checkTitle_ = heading("");
  checkSubtitle_ = secondary("");
  put(page, checkTitle_);
  put(page, checkSubtitle_);
  // Step 1 is the Claude page, the second in the constructor's list, where the route and its code
  // or key can be changed.
  card_ = std::make_unique<CheckCard>(*model_, [this] { setStep(1); });
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_container_add(GTK_CONTAINER(frame), card_->widget());
  put(page, frame);
  checkNote_ = label("", true);
  put(page, checkNote_);
  readingBlock_ = column(4);
  gtk_widget_set_margin_top(readingBlock_, 2);
  put(readingBlock_,
      label(SettingsUI::dot(SettingsUI::kAccent, 8) + "  <b>Tidewell is reading your day.</b>"));
  readingText_ = label("");
  gtk_widget_set_margin_start(readingText_, 16);
  put(readingBlock_, readingText_);
  put(page, readingBlock_);
  // Children first, then no-show-all, for the same reason as the boxes of the Claude page.
  for (GtkWidget* w : {checkNote_, readingBlock_}) {
    gtk_widget_show_all(w);
    gtk_widget_set_no_show_all(w, TRUE);
  }
  return page;
}

// Reads the model and writes widgets, never the other way round, so it can be called after any
// change and as often as needed.
void WelcomeWindow::refresh() {
  SettingsModel& m = *model_;
  syncing_ = true;
  gtk_widget_queue_draw(indicator_);
  gtk_widget_set_visible(back_, step_ > 0);
  gtk_widget_set_visible(checkAgain_, step_ == WelcomeFlow::kLastStep);
  gtk_widget_set_sensitive(checkAgain_, !m.checking());
  gtk_button_set_label(GTK_BUTTON(continue_), WelcomeFlow::continueLabel(step_, m).c_str());

  using Kind = ScreenpipeStatus::Kind;
  // Grey stands for a state not known yet, green for recording; whatever is left, such as a
  // recorder that is down, gets the accent colour.
  const bool unknown = m.screenpipe.kind == Kind::checking || m.screenpipe.kind == Kind::noSettings;
  const char* colour = unknown                                ? "#8e8e93"
                       : m.screenpipe.kind == Kind::recording ? SettingsUI::kGreen
                                                              : SettingsUI::kAccent;
  gtk_label_set_markup(GTK_LABEL(statusDot_), SettingsUI::dot(colour, 9).c_str());
  gtk_label_set_text(GTK_LABEL(statusText_), WelcomeFlow::recorderText(m.screenpipe).c_str());
  // A recorder that is down comes first: its install link shows even when a token has been found.
  std::string hint = m.screenpipe.kind == Kind::down
                         ? "<a href='https://screenpi.pe'>Get screenpipe at screenpi.pe →</a>\n"
                           "Install it, start recording, then come back here."
                     : !m.token.empty() ? "screenpipe token found."
                                        : "";
  gtk_label_set_markup(GTK_LABEL(recorderHint_), ("<small>" + hint + "</small>").c_str());

  // The buttons are made anew each time because the third one depends on hasCLI. The list is GTK's
  // copy, so destroying the children does not cut the walk short, and g_list_free() frees only its
  // links.
  GList* old = gtk_container_get_children(GTK_CONTAINER(routes_));
  for (GList* c = old; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(old);
  GtkWidget* linked = row(0);
  gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
  // A GTK radio group starts with its first button active. Without this one in front, "Invite
  // code" would look chosen while the backend matches no route.
  GtkWidget* none = SettingsUI::noChoice(nullptr);  // chosen until a route matches
  put(linked, none);
  GSList* group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(none));
  std::vector<std::pair<const char*, const char*>> choices = {{"Invite code", "proxy"},
                                                              {"My API key", "key"}};
  if (m.hasCLI) choices.emplace_back("My Claude Code", "cli");
  for (auto [name, value] : choices) {
    GtkWidget* b = gtk_radio_button_new_with_label(group, name);
    // GTK puts each new button at the head of the group's list, so the old pointer is no longer
    // the head and has to be read again for the next button.
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(b), FALSE);
    // Set before the handler is connected, so marking the stored route does not count as a choice.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), m.backend == value);
    on(b, "toggled", [this, b, v = std::string(value)] {
      // A click toggles two buttons: going from "key" to "proxy", both handlers run, but "key" is
      // now inactive and returns, and only "proxy" is written.
      if (syncing_ || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) return;
      model_->backend = v;  // stored when the user continues
      // Last in the handler, because a refresh() that follows from it destroys this very button.
      model_->changed();
    });
    put(linked, b);
  }
  put(routes_, linked);
  gtk_widget_show_all(routes_);
  // Set only when the text differs: setting it again while the user types would move the cursor
  // away from where they are.
  if (m.invite != gtk_entry_get_text(GTK_ENTRY(invite_)))
    gtk_entry_set_text(GTK_ENTRY(invite_), m.invite.c_str());
  if (m.apiKey != gtk_entry_get_text(GTK_ENTRY(key_)))
    gtk_entry_set_text(GTK_ENTRY(key_), m.apiKey.c_str());
  // With any backend but these two, such as "cli", neither box shows, as there is nothing to type.
  gtk_widget_set_visible(inviteBox_, m.backend == "proxy");
  gtk_widget_set_visible(keyBox_, m.backend == "key");
  route_->set(m.routeStatus());

  // Checking is tested before the result, here and in the subtitle, so while checks run again the
  // window does not show the outcome of the last run.
  gtk_label_set_markup(GTK_LABEL(checkTitle_), ("<span size='x-large' weight='semibold'>" +
                                                std::string(m.checking()   ? "Checking…"
                                                            : m.allGreen() ? "You're all set"
                                                                           : "Almost there") +
                                                "</span>")
                                                   .c_str());
  gtk_label_set_text(GTK_LABEL(checkSubtitle_),
                     m.checking() ? "One moment."
                     : m.allGreen()
                         ? "Tidewell checked everything it needs on this computer."
                         : "Fix what's not green, or finish anyway. Settings has the same check.");
  card_->refresh();
  gtk_label_set_markup(GTK_LABEL(checkNote_),
                       ("<small>" + escaped(m.detectNote) + "</small>").c_str());
  // The note shows only once the checks have ended with something not green, and only if there is
  // text for it.
  gtk_widget_set_visible(checkNote_, !m.checking() && !m.allGreen() && !m.detectNote.empty());
  gtk_label_set_markup(
      GTK_LABEL(readingText_),
      ("<span foreground='gray'>It reads what screenpipe records on this computer. Pull the red "
       "dot "
       "in your tray to see your day, or press " +
       escaped(m.shortcutText()) +
       " to search it. What you left unfinished shows up once it has seen 30 minutes of "
       "activity.</span>")
          .c_str());
  // The sample day is not read from the recorder, whatever the check says.
  gtk_widget_set_visible(readingBlock_, m.allGreen() && !m.sampleDay());
  const std::string sample = WelcomeFlow::sampleNote(step_, m);
  gtk_label_set_text(GTK_LABEL(sampleNote_), sample.c_str());
  gtk_widget_set_visible(sampleNote_, !sample.empty());
  // Cleared after the last widget change; from here on the signals mean the user's input again.
  syncing_ = false;
}

// Lays the bars out from the left, the current one 22 wide and the others 8, with gaps of 6. On
// step 1 of four they start at 0, 14, 42 and 56 and end at 64; the first two have the accent
// colour and the later two a faint grey.
gboolean WelcomeWindow::drawIndicator(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* w = static_cast<WelcomeWindow*>(self);
  double x = 0;
  for (int i = 0; i <= WelcomeFlow::kLastStep; ++i) {
    double width = i == w->step_ ? 22 : 8;
    if (i <= w->step_) {
      setRGB(cr, SettingsUI::kAccent);
    } else {
      setRGB(cr, "#8e8e93", 0.25);
    }
    roundedBar(cr, x, 0, width, 6);
    cairo_fill(cr);
    x += width + 6;
  }
  return TRUE;
}

// The dot in its ring at the top; pulled by `pulled_`, a string grows 120 down from it
// and a larger dot fades in at its end.
gboolean WelcomeWindow::drawPull(GtkWidget* widget, cairo_t* cr, gpointer self) {
  double pulled = static_cast<WelcomeWindow*>(self)->pulled_;
  double cx = gtk_widget_get_allocated_width(widget) / 2.0;
  setRGB(cr, SettingsUI::kAccent, 0.85);
  // Drawn first, so that the ring and the dot cover its top. It is 2 wide around the centre: at
  // 0.5 it runs from 8 to 68 and the larger dot sits at 67.5; at 1 that dot's lower edge is at
  // 133.5, within the 150 asked for.
  cairo_rectangle(cr, cx - 1, 8, 2, 120 * pulled);
  cairo_fill(cr);
  setRGB(cr, "#8e8e93", 0.5);
  cairo_set_line_width(cr, 1.4);
  cairo_arc(cr, cx, 7.5, 7.5, 0, 2 * G_PI);
  cairo_stroke(cr);
  setRGB(cr, SettingsUI::kAccent);
  cairo_arc(cr, cx, 7.5, 4, 0, 2 * G_PI);
  cairo_fill(cr);
  setRGB(cr, SettingsUI::kAccent, pulled);
  cairo_arc(cr, cx, 7.5 + 120 * pulled, 6, 0, 2 * G_PI);
  cairo_fill(cr);
  return TRUE;
}

}  // namespace tidewell
