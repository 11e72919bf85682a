// GTK, GDK and GLib warnings and criticals of the application's own: the lines its
// process wrote with its own name ("(tidewell:1234): Gdk-CRITICAL **: ..."). Lines of
// WebKit's processes or the accessibility bus carry their own names and do not count.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tidewell::testkit {

// The application's complaints in `output`, one line each.
std::vector<std::string> gtkComplaints(const std::string& output);

// Fails the running test with every complaint in the file `output` (the application's
// standard output and error).
void expectNoGtkComplaints(const std::filesystem::path& output);

}  // namespace tidewell::testkit
