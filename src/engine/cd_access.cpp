// CVTCore's CD operations: the drive list and disc identification, on the
// system of logical card 0.
#include <cstdio>
#include <cstring>

#include "engine/cddb.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"

// Each entry of names must point to at least kCdDriveNameSize bytes. A null table, a null entry or
// a failed name query ends the listing early, and the result is still kResultOk.
int CVTCore::GetCDDrives(int *count, char **names, int capacity) {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, kResultNotInitialised);
  debugMsg("\n==========\nGetCDDrives()\n==========\n");
  FMOD::System *system = g_Systems[0];
  if (!system) CRITSECT_RETURN(core, kResultNotAvailable);
  int drives = 0;
  FMOD_RESULT r = system->getNumCDROMDrives(&drives);
  if (r == FMOD_ERR_CDDA_NODISC) CRITSECT_RETURN(core, kResultNoDisc);
  ERRCHECK_HERE(r);
  // The caller's table bounds the names written, whatever the library
  // reports: a drive beyond it is left out rather than written past the end.
  int written = 0;
  while (written < drives && written < capacity && names && names[written]) {
    if (system->getCDROMDriveName(written, names[written], kCdDriveNameSize, nullptr, 0, nullptr, 0) != FMOD_OK) break;
    ++written;
  }
  // Reports the names actually filled in, not the drives found: 3 drives with a capacity of 2 give
  // 2.
  if (count) *count = written;
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::GetCDInfo(const char *drive, uint32_t *tracks, char *discId, char *query) {
  CRITSECT_SCOPE(core, m_coreLock);
  FMOD::System *system = g_Systems[0];
  if (!system) CRITSECT_RETURN(core, kResultNotAvailable);
  debugMsg("\n==========\nGetCDInfo()\n==========\n");
  FMOD::Sound *disc = nullptr;
  FMOD_RESULT r = system->createStream(drive ? drive : "", FMOD_OPENONLY, nullptr, &disc);
  if (r == FMOD_ERR_CDDA_NODISC) CRITSECT_RETURN(core, kResultNoDisc);
  if (r != FMOD_OK || !disc) {
    // A drive that cannot be opened holds no disc we could read; the
    // application reuses its buffers from disc to disc, so the previous
    // disc's id must not stay in them.
    ERRCHECK_HERE(r);
    if (tracks) *tracks = 0;
    if (discId) discId[0] = '\0';
    if (query) query[0] = '\0';
    CRITSECT_RETURN(core, kResultNoDisc);
  }
  int subsounds = 0;
  ERRCHECK_HERE(disc->getNumSubSounds(&subsounds));
  if (tracks) *tracks = static_cast<uint32_t>(subsounds);
  FMOD_TAG tag;
  while (disc->getTag(nullptr, -1, &tag) == FMOD_OK) {
    if (tag.datatype != FMOD_TAGDATATYPE_CDTOC || tag.datalen < sizeof(FMOD_CDTOC)) continue;
    debugMsg("TOC found .... \n");
    const auto *toc = static_cast<const FMOD_CDTOC *>(tag.data);
    if (discId) std::snprintf(discId, kCddbDiscIdBufferSize, "%08x", cddb_discid(toc));
    if (query) dump_cddb_query(toc, query);
  }
  ERRCHECK_HERE(disc->release());
  CRITSECT_RETURN(core, kResultOk);
}
