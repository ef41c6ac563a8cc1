// Scratch folders for the tests, the benchmarks and the fuzz targets: each
// run gets folders of its own in the system's temporary folder and removes
// them with everything in them when it is done.
#ifndef HARKWIN_SCRATCH_H
#define HARKWIN_SCRATCH_H

#include <string>

// A new, empty folder named harkwin-PURPOSE-XXXXXX; "" if it cannot be made.
std::string MakeScratchDir(const std::string &purpose);
// A new scratch folder to start the game in: it holds data/, a link to the
// shipped pictures, sounds and font; "" if it cannot be made.
std::string MakeGameDir(const std::string &purpose);
// Removes a scratch folder and all it holds, also when it was made read-only.
void RemoveScratchDir(const std::string &dir);

#endif
