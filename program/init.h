// cirra23 --init DIR: a ready set-up written into DIR from the installed
// samples (the settings, the request list, the report types, FOSSIL.CFG
// with the built-in modem dialling a wxsim on this machine, and an empty
// bulletin directory BULL). It overwrites nothing: when DIR already holds
// any of these names, in any case (the program would find "reports.dat"
// as REPORTS.DAT), nothing is written at all.
#pragma once

#include <filesystem>
#include <string>

namespace cirra {

// The files --init copies, in the order it writes them, and the bulletin
// directory it makes.
inline constexpr const char* kInitFiles[] = {"QVCONFIG.DAT", "REPORTS.DAT", "QVREPORT.LST", "FOSSIL.CFG"};
inline constexpr const char* kInitBulletinDir = "BULL";

// Writes the set-up; what was done, or why nothing was, as UTF-8 lines
// into out. Returns the exit code: 0 when the set-up was written, 1 when
// nothing was (a name taken, no samples, a file that could not be made).
int InitSetUp(const std::filesystem::path& dir, const std::filesystem::path& samples, std::string& out);

}  // namespace cirra
