// The bulletin set is made durable with one sync point, not one fsync per
// bulletin. fsync and syncfs are interposed in this test program (its own
// definitions win over the C library's for the code linked into it) and
// counted, then passed on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "bulletin/test/rig.h"

namespace {
std::atomic<int> fsyncs{0}, syncfss{0};

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
  ++fsyncs;
  static auto real = Next<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" int syncfs(int fd) {
  ++syncfss;
  static auto real = Next<int (*)(int)>("syncfs");
  return real(fd);
}

namespace cirra::testing {
namespace {

TEST(BulletinSet, OneSyncForTheWholeSet) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    BulletinRig rig(style);
    std::vector<std::string> requests;
    for (int i = 0; i < 20; ++i) {
      requests.push_back("ZFP MIA R" + std::to_string(i) + " Report");
      rig.Capture("R" + std::to_string(i), {"TONIGHT"});
    }
    rig.Requests(requests);
    fsyncs = 0;
    syncfss = 0;
    CreateBulletins(rig.ctx);
    // One sync of the file system for the data, one of the bulletin
    // directory for the names; 20 (or, under Style 1, 40) files.
    EXPECT_EQ(syncfss.load(), 1);
    EXPECT_EQ(fsyncs.load(), 1);
    EXPECT_TRUE(Exists("BULL/R19" + std::string(style == 1 ? ".ANS" : ".BBS")));
  }
}

}  // namespace
}  // namespace cirra::testing
