// The application process: GTK on the X11 back end, no window, held open until Quit.
#pragma once

namespace tidewell {

// Runs the application's main loop; returns its exit status.
int runApplication(int argc, char** argv);

}  // namespace tidewell
