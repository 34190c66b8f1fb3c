// CDDB disc identifier and query text from a table of contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cddb.hpp"

namespace {

FMOD_CDTOC tableOf(std::initializer_list<std::array<int, 3>> startsAndLeadOut) {
  FMOD_CDTOC toc{};
  toc.numtracks = static_cast<int>(startsAndLeadOut.size()) - 1;
  int i = 0;
  for (const auto &msf : startsAndLeadOut) {
    toc.min[i] = msf[0];
    toc.sec[i] = msf[1];
    toc.frame[i] = msf[2];
    ++i;
  }
  return toc;
}

std::string query(const FMOD_CDTOC &toc) {
  char text[kCddbQueryBufferSize];
  std::memset(text, 'x', sizeof text);
  dump_cddb_query(&toc, text);
  return text;
}

}  // namespace

TEST(Cddb, DigitSums) {
  const std::pair<int, int> cases[] = {{180, 9}, {0, 0}, {-5, 0}, {2, 2}, {9999, 36}, {1000000, 1}};
  for (auto [n, sum] : cases) EXPECT_EQ(cddb_sum(n), sum) << n;
}

TEST(Cddb, TwoTrackDisc) {
  const FMOD_CDTOC toc = tableOf({{0, 2, 0}, {3, 0, 0}, {6, 0, 0}});
  EXPECT_EQ(cddb_discid(&toc), 0x0b016602u);
  EXPECT_EQ(query(toc), "0b016602 2 150 13500 360");
}

// Frames count in the track offsets but not in the playing time.
TEST(Cddb, FramesAndALongerDisc) {
  const FMOD_CDTOC toc = tableOf({{0, 2, 0}, {4, 31, 40}, {9, 12, 74}, {72, 48, 10}});
  // n = sum(2) + sum(271) + sum(552) = 2 + 10 + 12; t = 4368 - 2
  EXPECT_EQ(cddb_discid(&toc), (24u << 24) | (4366u << 8) | 3u);
  EXPECT_EQ(query(toc), "18110e03 3 150 20365 41474 4368");
}

// A table handed over with a count beyond 99 tracks is read as 99 rather
// than past its arrays (the sanitizer build checks the reads).
TEST(Cddb, StrayTrackCountStaysWithinTheTable) {
  FMOD_CDTOC toc{};
  for (int i = 0; i < 100; ++i) toc.min[i] = i, toc.sec[i] = 59, toc.frame[i] = 74;
  toc.numtracks = 100000;
  const std::string text = query(toc);
  EXPECT_EQ(text.substr(9, 3), "99 ");
  EXPECT_LT(text.size(), kCddbQueryBufferSize);
  EXPECT_EQ(cddb_discid(&toc) & 0xFFu, 99u);
  toc.numtracks = -3;
  EXPECT_EQ(query(toc).substr(8), " 0 59");
}
