// The processes of the machine as /proc shows them.
#pragma once

#include <set>
#include <string>

namespace tidewell::testkit {

// Whether process `pid` exists (a zombie counts as gone).
bool alive(int pid);
// Whether process or thread `id` sleeps, waiting for an event (state S).
bool asleep(int id);
// The descriptors this process holds open on files whose path starts with `prefix`.
int descriptorsOn(const std::string& prefix);
// Every process below `pid`: its children, theirs, and so on.
std::set<int> descendants(int pid);
// The resident memory of process `pid` in kB; 0 once it is gone.
long residentKB(int pid);
// The most resident memory process `pid` has held, in kB; 0 once it is gone.
long peakResidentKB(int pid);
// The processor time process `pid` has used, all its threads together (those that have
// ended too), in seconds; 0 once it is gone.
double cpuSeconds(int pid);

}  // namespace tidewell::testkit
