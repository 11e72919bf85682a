/*
 * Each line is searched rather than matched whole, so text before the process name hides no
 * complaint, and each hit becomes a failure of its own.
 */
#include "testkit/gtk_complaints.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "testkit/temp_support.h"

namespace tidewell::testkit {

std::vector<std::string> gtkComplaints(const std::string& output) {
  // The part before the level is optional: "(tidewell:7): WARNING **" matches as "(tidewell:7):
  // Gtk-WARNING **" does.
  static const std::regex complaint(
      R"(\(tidewell:[0-9]+\): ([A-Za-z][A-Za-z0-9_-]*-)?(WARNING|CRITICAL) \*\*)");
  std::vector<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, complaint)) out.push_back(line);
  }
  return out;
}

void expectNoGtkComplaints(const std::filesystem::path& output) {
  for (const std::string& line : gtkComplaints(readFile(output)))
    ADD_FAILURE() << "the application complained: " << line;
}

}  // namespace tidewell::testkit
