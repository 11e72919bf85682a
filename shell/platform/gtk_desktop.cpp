/*
 * Finds applications by name, as desktop entries on disk or as windows known to libwnck, and
 * launches, raises or draws the icon of what it finds. Names match whole and lower-cased, while
 * openWith() takes an exact desktop id. Lookups go through entries(), which scans the data folders
 * on demand and drops its list once it is over ten seconds old. The pointers that entry() and
 * entryById() return are therefore borrowed, and hold only until a later lookup rebuilds the list.
 * Functions that look for windows find none off X11, so raise() then fails and icon() goes by the
 * entries alone.
 */
#include "shell/platform/gtk_desktop.h"

#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#define WNCK_I_KNOW_THIS_IS_UNSTABLE
#include <libwnck/libwnck.h>

#include <cstdlib>
#include <map>
#include <set>

#include "common/text.h"
#include "day/paths.h"
#include "shell/detached.h"

namespace tidewell {
namespace {

constexpr int kIcon = 64;

// $XDG_DATA_HOME, then each of $XDG_DATA_DIRS, read at each call.
std::vector<std::filesystem::path> dataDirs() {
  std::vector<std::filesystem::path> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is ignored in favour of the folder under the home directory.
  dirs.push_back(home && home[0] == '/' ? std::filesystem::path(home)
                                        : Paths::home() / ".local/share");
  const char* env = std::getenv("XDG_DATA_DIRS");
  std::string all = env && env[0] ? env : "/usr/local/share:/usr/share";
  // Empty and relative parts are skipped: "/a::b" gives "/a" alone. With no further colon, `end`
  // is the string's size, so `start` lands one past it and ends the loop.
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(':', start), all.size());
    if (end > start && all[start] == '/') dirs.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::string lower(const char* text) { return text ? Text::lower(text) : ""; }

// The names an application goes by, lower-cased: its display names, its desktop id
// with and without the reverse-domain prefix, its window class and its program.
std::set<std::string> namesOf(GDesktopAppInfo* info, const std::string& desktopId) {
  GAppInfo* app = G_APP_INFO(info);
  std::set<std::string> names = {lower(g_app_info_get_display_name(app)),
                                 lower(g_app_info_get_name(app)),
                                 lower(g_desktop_app_info_get_startup_wm_class(info))};
  std::string id = Text::lower(desktopId);
  if (id.ends_with(".desktop")) id.resize(id.size() - 8);
  names.insert(id);
  // "org.gnome.texteditor" adds "texteditor". Without a dot, rfind gives npos, and npos + 1 wraps
  // to 0: the whole id, which the set already holds.
  names.insert(id.substr(id.rfind('.') + 1));
  if (const char* exe = g_app_info_get_executable(app))
    names.insert(Text::lower(std::filesystem::path(exe).filename().string()));
  // A missing name was lowered to "". Left in, it would let entry("") match, which icon() asks for
  // when a window has no class name.
  names.erase("");
  return names;
}

// The caller owns the context returned and must unref it; without a display it is null, which GIO
// accepts.
GdkAppLaunchContext* launchContext() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gdk_display_get_app_launch_context(display) : nullptr;
}

bool launchWith(GAppInfo* app, GList* files) {
  GdkAppLaunchContext* context = launchContext();
  bool ok =
      g_app_info_launch(app, files, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr);
  if (context) g_object_unref(context);
  return ok;
}

// The libwnck screen, on an X11 display only.
WnckScreen* screen() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  // A pager may bring other applications' windows forward.
  static WnckHandle* handle = wnck_handle_new(WNCK_CLIENT_TYPE_PAGER);
  // The window list would stay empty until the main loop had handled events, so the first call
  // here forces one update and the first lookup already sees the open windows.
  WnckScreen* s = wnck_handle_get_default_screen(handle);
  // Later changes arrive as events on the main loop.
  static bool updated = (s && (wnck_screen_force_update(s), true));
  (void)updated;
  return s;
}

// The first normal, listed window of a running application called `name`.
WnckWindow* runningWindow(const std::string& name) {
  // `name` must come lower-cased, as only the window's own names are lowered here. The window
  // returned belongs to libwnck: callers don't unref it.
  WnckScreen* s = screen();
  if (!s) return nullptr;
  for (GList* l = wnck_screen_get_windows(s); l; l = l->next) {
    auto* window = WNCK_WINDOW(l->data);
    if (wnck_window_get_window_type(window) != WNCK_WINDOW_NORMAL ||
        wnck_window_is_skip_tasklist(window))
      continue;
    WnckApplication* app = wnck_window_get_application(window);
    for (const char* n :
         {app ? wnck_application_get_name(app) : nullptr, wnck_window_get_class_group_name(window),
          wnck_window_get_class_instance_name(window)}) {
      if (lower(n) == name) return window;
    }
  }
  return nullptr;
}

// `pixbuf` centred on a transparent 64×64 RGBA canvas, as a PNG data URL.
std::optional<std::string> dataUrl(GdkPixbuf* pixbuf) {
  int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  if (w <= 0 || h <= 0) return std::nullopt;
  // The tighter side decides, and small images grow too: 128×32 has scale 0.5 and becomes 64×16,
  // drawn 24 pixels down; 16×16 has scale 4.
  double scale = std::min(double(kIcon) / w, double(kIcon) / h);
  // A very thin image would round to nothing: 1000×2 at 0.064 gives a height of 0, raised to 1.
  int sw = std::max(1, int(w * scale + 0.5)), sh = std::max(1, int(h * scale + 0.5));
  GdkPixbuf* canvas = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIcon, kIcon);
  if (!canvas) return std::nullopt;
  // A new pixbuf's memory is uninitialised, so the margins would show garbage without this.
  gdk_pixbuf_fill(canvas, 0);
  gdk_pixbuf_composite(pixbuf, canvas, (kIcon - sw) / 2, (kIcon - sh) / 2, sw, sh,
                       (kIcon - sw) / 2.0, (kIcon - sh) / 2.0, scale, scale, GDK_INTERP_BILINEAR,
                       255);
  gchar* png = nullptr;
  gsize size = 0;
  bool ok = gdk_pixbuf_save_to_buffer(canvas, &png, &size, "png", nullptr, nullptr);
  g_object_unref(canvas);
  if (!ok) return std::nullopt;
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
  std::string url = std::string("data:image/png;base64,") + base64;
  g_free(base64);
  g_free(png);
  return url;
}

DesktopPlatform::App appOf(GAppInfo* app) {
  // GIO's id has the form that scan() builds, so an id handed out here can come back through
  // openWith().
  const char* id = g_app_info_get_id(app);
  return {id ? id : "", g_app_info_get_display_name(app)};
}

}  // namespace

// The installed desktop entries: the first of each id over the data folders.
struct GtkDesktop::Entries {
  struct Entry {
    // Holds the reference scan() took. Entry has no destructor, so copies made as the vector grows
    // don't release it; ~Entries does, once.
    GDesktopAppInfo* info;
    std::string id;  // "org.gnome.TextEditor.desktop"
    std::set<std::string> names;
  };
  std::vector<Entry> list;
  ~Entries() {
    for (const Entry& e : list) g_object_unref(e.info);
  }
  void scan() {
    std::set<std::string> seen;
    for (const std::filesystem::path& dir : dataDirs()) {
      std::filesystem::path apps = dir / "applications";
      // A missing folder sets `ec` and the loop never runs; an error midway ends this folder only,
      // and the next is still read.
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(apps, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".desktop") continue;
        std::string id = it->path().lexically_relative(apps).string();
        // Entries in subfolders take the folder into their id: "kde/foo.desktop" becomes
        // "kde-foo.desktop".
        std::replace(id.begin(), id.end(), '/', '-');
        // The id is claimed before the file is loaded, so one that fails to load also shadows its
        // namesakes in later folders.
        if (!seen.insert(id).second) continue;
        // A "Hidden" entry is deleted, and hides the same id in the later folders.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(it->path().c_str());
        if (info && g_desktop_app_info_get_is_hidden(info)) {
          g_object_unref(info);
        } else if (info) {
          list.push_back({info, id, namesOf(info, id)});
        }
      }
    }
  }
};

GtkDesktop::GtkDesktop() = default;

GtkDesktop::~GtkDesktop() {
  if (theme_) g_object_unref(theme_);
}

// Replacing the list unrefs every entry in the old one, so don't keep a GDesktopAppInfo across
// another call. A newly installed application can stay unknown for up to ten seconds.
GtkDesktop::Entries& GtkDesktop::entries() {
  auto now = std::chrono::steady_clock::now();
  if (!entries_ || now - scanned_ > std::chrono::seconds(10)) {
    entries_ = std::make_unique<Entries>();
    entries_->scan();
    scanned_ = now;
  }
  return *entries_;
}

GDesktopAppInfo* GtkDesktop::entry(const std::string& name) {
  std::string key = Text::lower(name);
  for (const Entries::Entry& e : entries().list) {
    // Several entries may share a name; the first in scan order wins, so the user's own folder
    // goes before the system's.
    if (e.names.count(key)) return e.info;
  }
  return nullptr;
}

GDesktopAppInfo* GtkDesktop::entryById(const std::string& id) {
  for (const Entries::Entry& e : entries().list) {
    // Case counts here, unlike in entry().
    if (e.id == id) return e.info;
  }
  return nullptr;
}

void GtkDesktop::copyText(const std::string& text) {
  if (!gdk_display_get_default()) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // Asks the clipboard manager to take the text over, so that it can outlive this process.
  gtk_clipboard_store(clipboard);
}

bool GtkDesktop::openUri(const std::string& uri) {
  GdkAppLaunchContext* context = launchContext();
  bool ok = g_app_info_launch_default_for_uri(
      uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr);
  if (context) g_object_unref(context);
  return ok;
}

bool GtkDesktop::raise(const std::string& name) {
  WnckWindow* window = runningWindow(Text::lower(name));
  if (!window) return false;
  // Window managers may refuse an activation that looks older than the user's last input, hence
  // the time of that input. The X11 call is valid because runningWindow() finds windows on an X11
  // display only.
  auto time = static_cast<guint32>(gdk_x11_display_get_user_time(gdk_display_get_default()));
  WnckApplication* app = wnck_window_get_application(window);
  for (GList* l = app ? wnck_application_get_windows(app) : nullptr; l; l = l->next) {
    auto* w = WNCK_WINDOW(l->data);
    if (w != window && wnck_window_get_window_type(w) == WNCK_WINDOW_NORMAL)
      wnck_window_activate(w, time);
  }
  // Activated last, so that the window that matched ends up above its siblings and with the
  // keyboard.
  wnck_window_activate(window, time);
  return true;
}

bool GtkDesktop::launch(const std::string& name) {
  GDesktopAppInfo* info = entry(name);
  return info && launchWith(G_APP_INFO(info), nullptr);
}

std::optional<std::string> GtkDesktop::icon(const std::string& name) {
  std::string key = Text::lower(name);
  GDesktopAppInfo* info = nullptr;
  WnckWindow* window = runningWindow(key);
  if (window) {
    // The window's class often names its entry more exactly than the name asked for, so it is
    // tried first. Each failed try may rebuild the list, but `info` is null then and nothing
    // dangles.
    info = entry(lower(wnck_window_get_class_group_name(window)));
    if (!info) info = entry(lower(wnck_window_get_class_instance_name(window)));
    // A running program without an entry still has its window's icon. That pixbuf is libwnck's and
    // is not unreffed, unlike the one loaded from the theme below.
    if (!info) return dataUrl(wnck_window_get_icon(window));
  }
  if (!info) info = entry(key);
  GIcon* gicon = info ? g_app_info_get_icon(G_APP_INFO(info)) : nullptr;
  if (!gicon) return std::nullopt;
  // Built on first use and kept until the destructor, so later changes to the data folder
  // variables don't reach the icon search.
  if (!theme_) {
    theme_ = gtk_icon_theme_new();
    std::vector<std::string> paths;
    for (const std::filesystem::path& dir : dataDirs()) paths.push_back((dir / "icons").string());
    paths.push_back((Paths::home() / ".icons").string());
    for (const std::filesystem::path& dir : dataDirs()) paths.push_back((dir / "pixmaps").string());
    // These pointers look into `paths`, which must not change until the search path is set.
    std::vector<const gchar*> c;
    for (const std::string& p : paths) c.push_back(p.c_str());
    gtk_icon_theme_set_search_path(theme_, c.data(), static_cast<gint>(c.size()));
    // Tied to a screen, the theme follows the icon theme set for the desktop.
    if (GdkScreen* s = gdk_screen_get_default()) gtk_icon_theme_set_screen(theme_, s);
  }
  GtkIconInfo* found =
      gtk_icon_theme_lookup_by_gicon(theme_, gicon, kIcon, GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!found) return std::nullopt;
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(found, nullptr);
  g_object_unref(found);
  if (!pixbuf) return std::nullopt;
  std::optional<std::string> url = dataUrl(pixbuf);
  g_object_unref(pixbuf);
  return url;
}

std::optional<DesktopPlatform::App> GtkDesktop::defaultFor(const std::string& type) {
  GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (!app) return std::nullopt;
  App out = appOf(app);
  g_object_unref(app);
  return out;
}

std::vector<DesktopPlatform::App> GtkDesktop::handlersOf(const std::string& type) {
  std::vector<App> out;
  GList* all = g_app_info_get_all_for_type(type.c_str());
  for (GList* l = all; l; l = l->next) out.push_back(appOf(G_APP_INFO(l->data)));
  g_list_free_full(all, g_object_unref);
  return out;
}

bool GtkDesktop::openWith(const std::string& id, const std::filesystem::path& file) {
  GDesktopAppInfo* info = entryById(id);
  // GIO's own lookup serves ids that the list lacks. Only this reference is ours to release;
  // `info` stays with the list.
  GDesktopAppInfo* own = info ? nullptr : g_desktop_app_info_new(id.c_str());
  GAppInfo* app = G_APP_INFO(info ? info : own);
  if (!app) return false;
  GFile* f = g_file_new_for_path(file.c_str());
  // A list of one node on the stack: only the GFile in it needs releasing.
  GList files = {f, nullptr, nullptr};
  bool ok = launchWith(app, &files);
  g_object_unref(f);
  if (own) g_object_unref(own);
  return ok;
}

bool GtkDesktop::spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  return Detached::spawn(argv, cwd);
}

}  // namespace tidewell
