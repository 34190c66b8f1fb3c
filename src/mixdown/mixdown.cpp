/*
 * Carries the captured sound of one or two FMOD systems from their mixer threads to one output
 * file. A capture unit down-mixes each system to stereo and queues blocks; a writer thread drains
 * these into pending lists, applies the gains, mixes by frames, converts to 16 bits and writes.
 * Spent blocks return to the mixer's pool. The order of calls is setup, openFile, start, pause as
 * wanted, close. Writer and control thread share the file record and the pending lists under the
 * file lock, while capture is switched on and off through atomics.
 */
#include "mixdown/mixdown.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "mixdown/mp3_encoder.hpp"

namespace {

// Success is 1 and not 0, so results are compared with kOk instead of being tested for zero.
constexpr int kOk = 1;
constexpr int kNullSystem = -28;

const char kFormats[] = "wav,mp3";
const char kBitrates[] = "48, 64, 96, 128, 160, 320";
const char kXmlDescription[] =
    "<MixdownFormats>  <formats>    <MixdownFormat>      <id>1</id>      <name>wav</name>      <bitrates/>"
    "      <defaultBitrate>-1</defaultBitrate>    </MixdownFormat>"
    "<MixdownFormat>      <id>2</id>      <name>mp3</name>      <bitrates>        <int>32</int>"
    "        <int>64</int>        <int>128</int>        <int>160</int>        <int>192</int>"
    "        <int>320</int>      </bitrates>      <defaultBitrate>128</defaultBitrate>    </MixdownFormat>"
    "  </formats></MixdownFormats>";

// Monotonic, so that setting the wall clock neither fakes a stalled system nor holds back the
// header rewrites.
double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The recorder's conversion: the sample times 65536 (the recorder's own
// scale; callers compensate with the gains), fraction dropped, clamped.
inline int16_t toPcm16(float sample) {
  // 0.25 becomes 16384, while 0.5 already gives 32768 and is cut to 32767. The clamp comes before
  // the cast, because casting a float outside the target's range is undefined.
  const float scaled = sample * 65536.0f;
  // Written as a negated comparison so that NaN lands here too; it differs from itself and becomes
  // 0.
  if (!(scaled > -32768.0f)) return scaled != scaled ? 0 : -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<int16_t>(scaled);
}

}  // namespace

CMixDown::CMixDown() {
  m_file.encoderAvailable = mpeLoadEncoder();
  m_file.owner = this;
  for (SourceState &source : m_sources) {
    // The context points at members of this very object, which stays valid because the recorder
    // can't be copied.
    source.context.owner = this;
    source.context.queue = &source.queue;
  }
}

CMixDown::~CMixDown() { close(); }

const char *CMixDown::queryFormats() { return kFormats; }
const char *CMixDown::queryBitrates() { return kBitrates; }
const char *CMixDown::queryXMLDescription() { return kXmlDescription; }

int CMixDown::WriteWavHeader(MIXDOWN_FILE *file) { return writeWavHeader(file); }

// Takes no lock itself: the writer loop and close already hold m_fileLock, which is not recursive,
// when they get here.
int CMixDown::writeToFileEx(const int16_t *frames, unsigned int count) {
  return writeMixDownFrames(&m_file, frames, count);
}

int writeToFile(MIXDOWN_FILE *file, const int16_t *frames, unsigned int count) {
  if (!file || !file->owner) return kMixDownNullFile;
  return file->owner->writeToFileEx(frames, count);
}

int CMixDown::setup(FMOD::System *first, FMOD::System *second) {
  if (!first || !second) return kNullSystem;
  // Units of an earlier setup would go on capturing into the same queues
  // and double every block: they go first.
  releaseUnits();
  m_file.owner = this;
  static FMOD_DSP_DESCRIPTION firstDescription = [] {
    FMOD_DSP_DESCRIPTION d{};
    std::strncpy(d.name, "first Mixdown", sizeof d.name - 1);
    d.version = 1;
    d.read = CMixDown::DSPCallback;
    return d;
  }();
  static FMOD_DSP_DESCRIPTION secondDescription = [] {
    FMOD_DSP_DESCRIPTION d = firstDescription;
    std::memset(d.name, 0, sizeof d.name);
    std::strncpy(d.name, "second Mixdown", sizeof d.name - 1);
    return d;
  }();
  // One system passed twice gets a single unit. The second source then keeps the null system left
  // by releaseUnits, which is how twoSystems tells the two cases apart.
  const int systems = first == second ? 1 : 2;
  FMOD::System *wanted[2] = {first, systems == 2 ? second : nullptr};
  for (int k = 0; k < systems; ++k) {
    SourceState &source = m_sources[k];
    FMOD_DSP_DESCRIPTION description = k == 0 ? firstDescription : secondDescription;
    // DSPCallback finds its queue only through this pointer, so the context must live as long as
    // the unit.
    description.userdata = &source.context;
    source.system = wanted[k];
    ERRCHECK_AS("CMixDown::setup", source.system->createDSP(&description, &source.unit));
    if (!source.unit) continue;
    // Bypassed before it joins the network, so the unit stays idle until start lifts the bypass.
    ERRCHECK_AS("CMixDown::setup", source.unit->setBypass(true));
    ERRCHECK_AS("CMixDown::setup", source.system->addDSP(source.unit, nullptr));
  }
  unsigned int blockFrames = 0;
  int blockCount = 0;
  ERRCHECK_AS("CMixDown::setup", first->getDSPBufferSize(&blockFrames, &blockCount));
  // The floor of 64 also keeps the pool sizes, which divide by this value, from dividing by zero.
  m_blockFrames = std::max(blockFrames, 64u);
  return kOk;
}

// Capture goes off first, then a unit leaves the network before its release. Clearing both
// pointers lets a second call pass over the sources and makes twoSystems false until the next
// setup.
void CMixDown::releaseUnits() {
  setCapturing(false);
  for (SourceState &source : m_sources) {
    if (source.unit) {
      ERRCHECK_AS("CMixDown::releaseUnits", source.unit->setBypass(true));
      ERRCHECK_AS("CMixDown::releaseUnits", source.unit->remove());
      ERRCHECK_AS("CMixDown::releaseUnits", source.unit->release());
    }
    source.unit = nullptr;
    source.system = nullptr;
  }
}

int CMixDown::openFile(const char *path, unsigned int type, unsigned int bitrate, bool custom, int channels, int bits,
                       float rate) {
  // The writer thread uses the same record, so it is changed only while that thread is held off.
  std::lock_guard<std::mutex> fileScope(m_fileLock);
  if (custom) {
    m_file.channels = channels;
    m_file.bits = bits;
    m_file.sampleRate = rate;
  } else {
    int mixerRate = 44100, mixerBits = 16;
    if (FMOD::System *system = m_sources[0].system) {
      ERRCHECK_AS("CMixDown::openFile",
                  system->getSoftwareFormat(&mixerRate, nullptr, nullptr, nullptr, nullptr, &mixerBits));
    }
    // Two channels whatever the system puts out, since the callback queues stereo down-mixes.
    m_file.channels = 2;
    m_file.bits = mixerBits;
    m_file.sampleRate = static_cast<float>(mixerRate);
  }
  return openMixDownFile(&m_file, path, static_cast<int>(type), bitrate);
}

// Fills the pools before capture begins, because the mixer may not allocate. At 44100 Hz and
// 1024-frame blocks, 10 seconds come to 430.66, cut to 430, plus 1: 431 free blocks per system.
// Blocks already free from an earlier run count towards this.
bool CMixDown::preparePools() {
  const int rate = std::max(8000, static_cast<int>(m_file.sampleRate));
  const size_t blocks = static_cast<size_t>(kPoolSeconds * rate / m_blockFrames) + 1;
  for (SourceState &source : m_sources) {
    if (!source.system) continue;
    if (!source.queue.grow(blocks, m_blockFrames)) return false;
  }
  return true;
}

// Switching on takes effect only for a source with a unit, and with an open file or the memory
// type; otherwise blocks would pile up with nowhere to go.
void CMixDown::setCapturing(bool on) {
  const bool fileOpen = m_file.file != nullptr || m_file.type == kMixDownMemory;
  for (SourceState &source : m_sources) source.context.capturing.store(on && fileOpen && source.unit != nullptr);
}

// Meaningful only after setCapturing(false). A callback raises inCallback before it reads
// capturing, so one that this loop misses is bound to see capturing off and queues nothing.
void CMixDown::waitForCallbacks() {
  for (SourceState &source : m_sources)
    while (source.context.inCallback.load() != 0) usleep(100);
}

int CMixDown::start() {
  // The old writer has to end first: it pushes blocks into the free ring, as preparePools does,
  // and the ring permits a single producer.
  stopWriter();
  if (!preparePools()) debugMsg("Memory allocation error!\n");
  // Both systems count as just heard, so neither is taken for stalled until 2 seconds have passed
  // without a block.
  m_lastHeaderWrite = m_lastFromFirst = m_lastFromSecond = monotonicSeconds();
  m_running.store(true);
  if (pthread_create(&m_writer, nullptr, writeDownThread, this) == 0) {
    m_writerStarted = true;
  } else {
    m_running.store(false);
    debugMsg("CMixDown::start: the writer thread could not start\n");
  }
  // Comes after the pools and the writer. Capturing goes on before the bypass is lifted, so that
  // the first callback is already queued.
  setCapturing(true);
  for (SourceState &source : m_sources)
    if (source.unit) ERRCHECK_AS("CMixDown::start", source.unit->setBypass(false));
  return kOk;
}

// Stops the feed but leaves writer and file alone: what is queued still gets written, and a later
// start continues in the same file.
int CMixDown::pause() {
  setCapturing(false);
  for (SourceState &source : m_sources)
    if (source.unit) ERRCHECK_AS("CMixDown::pause", source.unit->setBypass(true));
  m_levels[0].store(0.0f);
  m_levels[1].store(0.0f);
  return kOk;
}

// Clears the flag and waits for the loop to finish its current pass. Blocks may remain in the
// rings; close drains them afterwards.
void CMixDown::stopWriter() {
  m_running.store(false);
  if (m_writerStarted) {
    clockid_t clock{};
    timespec used{};
    // The CPU time is read before the join, since the thread's id may not be used after it.
    if (pthread_getcpuclockid(m_writer, &clock) == 0 && clock_gettime(clock, &used) == 0)
      m_writerCpuSeconds += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
    pthread_join(m_writer, nullptr);
    m_writerStarted = false;
  }
}

int CMixDown::close() {
  pause();
  // Nothing is pushed any more once the callbacks now running are done;
  // the writer then drains everything into this file before it stops.
  waitForCallbacks();
  stopWriter();
  std::lock_guard<std::mutex> fileScope(m_fileLock);
  // The control thread stands in as the rings' consumer, which is possible because the writer has
  // been joined. It picks up what arrived after that thread's last pass.
  drainRings();
  writePending(true);
  reportLosses();
  m_levels[0].store(0.0f);
  m_levels[1].store(0.0f);
  return finishMixDownFile(&m_file);
}

int CMixDown::setGain(float first, float second) {
  // NaN is replaced first because clamp would hand it through; the stored gain lies between 0 and
  // 2.
  m_gain[0].store(std::clamp(std::isnan(first) ? 0.0f : first, 0.0f, 2.0f));
  m_gain[1].store(std::clamp(std::isnan(second) ? 0.0f : second, 0.0f, 2.0f));
  return kOk;
}

int CMixDown::getLevels(unsigned int *levels) {
  if (!levels) return kOk;
  // The fourth root spreads out quiet levels: a mean of 0.0625 gives 0.5 and so 5000, a mean of 1
  // gives 10000.
  for (int c = 0; c < 2; ++c)
    levels[c] = static_cast<unsigned int>(std::fabs(std::pow(m_levels[c].load(), 0.25f)) * 10000.0f);
  return kOk;
}

// Thread: the mixer thread of the captured system. Copies the block through
// and queues its down-mix; takes no lock, allocates nothing, does no I/O.
FMOD_RESULT CMixDown::DSPCallback(FMOD_DSP_STATE *state, float *inbuffer, float *outbuffer, unsigned int length,
                                  int inchannels, int outchannels) {
  if (!state || !state->instance) return FMOD_OK;
  void *userData = nullptr;
  reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&userData);
  auto *context = static_cast<MIXDOWN_SOURCE *>(userData);
  if (!context) return FMOD_OK;
  if (!inbuffer || !outbuffer) return FMOD_OK;
  const int channels = std::min(inchannels, outchannels);
  if (channels <= 0) return FMOD_OK;
  std::copy(inbuffer, inbuffer + static_cast<size_t>(length) * static_cast<size_t>(outchannels), outbuffer);

  // Must precede the read of capturing; the other way round, close could find 0 and still get a
  // block pushed after its last drain.
  context->inCallback.fetch_add(1);
  if (context->capturing.load() && context->queue) {
    // channel 0 = the even output channels, channel 1 = the odd ones, each
    // divided by the number of pairs; a mono system feeds both.
    const int pairs = std::max(1, inchannels / 2);
    // With 6 channels there are 3 pairs, so 0.3, 0.6 and 0.9 on channels 0, 2 and 4 give 0.6 on
    // the left.
    const float scale = 1.0f / static_cast<float>(pairs);
    unsigned int done = 0;
    // A mixer block longer than the pool's blocks is split: 2048 frames with a capacity of 1024
    // fill two blocks, in order.
    while (done < length) {
      CaptureBlock *block = context->queue->takeFree();
      if (!block) {
        // The mixer can't wait for a free block, so the remaining frames are dropped and only
        // counted.
        context->queue->countLost(length - done);
        break;
      }
      const unsigned int frames = std::min(block->capacity, length - done);
      float *to = block->samples.get();
      const float *from = inbuffer + static_cast<size_t>(done) * static_cast<size_t>(inchannels);
      for (unsigned int i = 0; i < frames; ++i, from += inchannels) {
        float left = 0.0f, right = 0.0f;
        if (inchannels == 1) {
          left = right = from[0];
        } else {
          for (int c = 0; c < inchannels; c += 2) left += from[c];
          for (int c = 1; c < inchannels; c += 2) right += from[c];
        }
        to[2 * i] = left * scale;
        to[2 * i + 1] = right * scale;
      }
      // Set before the push, whose release store makes both length and samples visible to the
      // writer.
      block->frames = frames;
      context->queue->pushFilled(block);
      context->capturedFrames.fetch_add(frames, std::memory_order_relaxed);
      done += frames;
    }
  }
  context->inCallback.fetch_sub(1);
  return FMOD_OK;
}

// ---- writer side ------------------------------------------------------------

void CMixDown::growPools() {
  const int rate = std::max(8000, static_cast<int>(m_file.sampleRate));
  // Refilling starts at about half the target, so that memory is allocated here while the mixer
  // still has blocks to take: at 44100 Hz and 1024 frames, below 216 free blocks, up to 431.
  const size_t low = static_cast<size_t>(kPoolLowSeconds * rate / m_blockFrames) + 1;
  const size_t target = static_cast<size_t>(kPoolSeconds * rate / m_blockFrames) + 1;
  for (SourceState &source : m_sources) {
    if (!source.system || source.queue.freeCount() >= low) continue;
    if (!source.queue.grow(target, m_blockFrames)) debugMsg("Memory allocation error!\n");
  }
}

void CMixDown::drainRings() {
  // Block pointers move here, not samples. The arrival times are what the stall test in
  // writePending works from.
  const double now = monotonicSeconds();
  for (int k = 0; k < 2; ++k) {
    SourceState &source = m_sources[k];
    bool any = false;
    while (CaptureBlock *block = source.queue.popFilled()) {
      source.pending.push_back({block, 0});
      source.pendingFrames += block->frames;
      any = true;
    }
    if (any) (k == 0 ? m_lastFromFirst : m_lastFromSecond) = now;
  }
}

// Taking 1500 frames from two blocks of 1024 returns the first and leaves the second at offset
// 476. The mixer may refill a returned block at once, so its samples must have been read before.
void CMixDown::consume(SourceState &source, unsigned int frames) {
  while (frames > 0 && !source.pending.empty()) {
    PendingBlock &front = source.pending.front();
    const unsigned int take = std::min(frames, front.block->frames - front.offset);
    front.offset += take;
    frames -= take;
    source.pendingFrames -= take;
    if (front.offset == front.block->frames) {
      source.queue.giveBack(front.block);
      source.pending.pop_front();
    }
  }
}

// Converts and writes `frames` frames from the front of the pending blocks:
// one system with its gain, or two mixed by frames at half level.
void CMixDown::writeFrames(unsigned int frames, bool withSecond, bool secondSilent) {
  const int fileChannels = std::max(1, m_file.channels);
  if (m_convertFrames < frames) {
    m_convert.reset(new (std::nothrow) int16_t[static_cast<size_t>(frames) * static_cast<size_t>(fileChannels)]);
    m_convertFrames = m_convert ? frames : 0;
    if (!m_convert) {
      debugMsg("Memory allocation error!\n");
      return;
    }
  }
  const float gainA = m_gain[0].load(), gainB = m_gain[1].load();
  SourceState &a = m_sources[0], &b = m_sources[1];
  double sum[2] = {0.0, 0.0};
  unsigned int written = 0;
  // Read positions of this call only; the pending lists stay unchanged until consume moves them on
  // at the end.
  auto itA = a.pending.begin(), itB = b.pending.begin();
  unsigned int offA = itA != a.pending.end() ? itA->offset : 0, offB = itB != b.pending.end() ? itB->offset : 0;
  for (unsigned int i = 0; i < frames; ++i) {
    float frame[2] = {0.0f, 0.0f};
    bool haveA = itA != a.pending.end();
    if (haveA) {
      const float *s = itA->block->samples.get() + 2 * static_cast<size_t>(offA);
      frame[0] = s[0] * gainA;
      frame[1] = s[1] * gainA;
      // The next block may itself be partly used, so reading goes on from its own offset.
      if (++offA == itA->block->frames && ++itA != a.pending.end()) offA = itA->offset;
    }
    if (withSecond) {
      float second[2] = {0.0f, 0.0f};
      if (!secondSilent && itB != b.pending.end()) {
        const float *s = itB->block->samples.get() + 2 * static_cast<size_t>(offB);
        second[0] = s[0] * gainB;
        second[1] = s[1] * gainB;
        if (++offB == itB->block->frames && ++itB != b.pending.end()) offB = itB->offset;
      }
      // Halved even when one side is silent, so that the other's level does not jump when its
      // partner stalls or returns. 0.8 and 0.4 give 0.6.
      frame[0] = (frame[0] + second[0]) * 0.5f;
      frame[1] = (frame[1] + second[1]) * 0.5f;
    }
    int16_t *out = m_convert.get() + static_cast<size_t>(i) * static_cast<size_t>(fileChannels);
    // Only two channels are captured; further ones in a custom file get zeros.
    for (int c = 0; c < fileChannels; ++c) out[c] = c < 2 ? toPcm16(frame[c]) : 0;
    // The levels are mean absolute values after gain and mixing, taken before the 16-bit clamp.
    sum[0] += std::fabs(frame[0]);
    sum[1] += std::fabs(frame[1]);
    ++written;
  }
  // Paused: the levels stay at 0 while the writer drains what was queued.
  if (written > 0 && a.context.capturing.load()) {
    m_levels[0].store(static_cast<float>(sum[0] / written));
    m_levels[1].store(static_cast<float>(sum[1] / written));
  }
  const int result = writeToFile(&m_file, m_convert.get(), written);
  if (result != kOk) debugMsg("MixDown: writing %u frames failed (%d)\n", written, result);
  m_writtenFrames.fetch_add(written);
  // Consumed even after a failed write, so that a failing file does not hold up the queues.
  consume(a, frames);
  if (withSecond && !secondSilent) consume(b, frames);
}

void CMixDown::writePending(bool everything) {
  SourceState &a = m_sources[0], &b = m_sources[1];
  // One block of the mixer at a time keeps the levels per block.
  const unsigned int step = std::max(64u, m_blockFrames);
  // A lone system has no partner to wait for, so all its pending frames go out, without the
  // halving.
  if (!twoSystems()) {
    while (a.pendingFrames > 0) writeFrames(static_cast<unsigned int>(std::min<uint64_t>(step, a.pendingFrames)), false, false);
    return;
  }
  // Two systems, mixed by frames: their blocks need not be of one length.
  // Two clocks never run exactly alike, so one system's queue slowly gains
  // on the other's. Beyond a small lead single frames of the faster one are
  // left out (at most one in 256, inaudible); a lead beyond the hard bound
  // (a system that stalled) is cut at once. No queue grows without bound.
  while (a.pendingFrames > 0 && b.pendingFrames > 0) {
    const uint64_t common = std::min(a.pendingFrames, b.pendingFrames);
    const unsigned int n = static_cast<unsigned int>(std::min<uint64_t>(step, common));
    writeFrames(n, true, false);
    for (int k = 0; k < 2; ++k) {
      SourceState &ahead = m_sources[k], &behind = m_sources[1 - k];
      if (ahead.pendingFrames <= behind.pendingFrames + kMaxDriftFrames) continue;
      // With n at 1024 the limit per step is 5 frames: a lead of 4100 loses its 4 excess frames at
      // once, a lead of 5000 loses 5 of 904 and the rest over later steps.
      const uint64_t excess = ahead.pendingFrames - behind.pendingFrames - kMaxDriftFrames;
      const unsigned int drop = static_cast<unsigned int>(std::min<uint64_t>(excess, n / 256 + 1));
      consume(ahead, drop);
      m_driftFrames.fetch_add(drop);
    }
  }
  for (SourceState *ahead : {&a, &b}) {
    // At least one list is empty here, so the length of the other is its lead. Of 40000 frames the
    // oldest 35904 go and 4096 stay.
    if (ahead->pendingFrames > kHardDriftFrames) {
      const uint64_t surplus = ahead->pendingFrames - kMaxDriftFrames;
      consume(*ahead, static_cast<unsigned int>(surplus));
      m_driftFrames.fetch_add(surplus);
    }
  }
  const double now = monotonicSeconds();
  const bool secondStalled = now - m_lastFromSecond > kStalledSourceSeconds;
  const bool firstStalled = now - m_lastFromFirst > kStalledSourceSeconds;
  // At the end, or while one system delivers nothing at all, the other is
  // written against silence rather than kept waiting.
  if ((everything || secondStalled) && a.pendingFrames > 0 && b.pendingFrames == 0) {
    while (a.pendingFrames > 0) writeFrames(static_cast<unsigned int>(std::min<uint64_t>(step, a.pendingFrames)), true, true);
  }
  if ((everything || firstStalled) && b.pendingFrames > 0 && a.pendingFrames == 0) {
    // The second system alone: swap roles by writing it as the second
    // source against a silent first.
    while (b.pendingFrames > 0) {
      const unsigned int n = static_cast<unsigned int>(std::min<uint64_t>(step, b.pendingFrames));
      // The first list is empty, so its half of the mix is zeros and consuming from it does
      // nothing.
      writeFrames(n, true, false);
    }
  }
}

void CMixDown::reportLosses() {
  for (SourceState &source : m_sources) {
    // Reading also resets the counter, so a loss is reported and added up once.
    const uint64_t lost = source.queue.takeLostFrames();
    if (lost == 0) continue;
    m_lostFrames.fetch_add(lost);
    debugMsg("MixDown: %llu frames lost, the capture pool was empty\n", static_cast<unsigned long long>(lost));
  }
}

void CMixDown::rewriteHeaderNow() {
  const double now = monotonicSeconds();
  if (m_file.type != kMixDownWav || !m_file.file || now - m_lastHeaderWrite < 0.5) return;
  m_lastHeaderWrite = now;
  // A crash of the application then leaves a playable file holding
  // everything but the last half second.
  writeWavHeader(&m_file);
}

// Thread: the recorder's writer thread.
void *writeDownThread(void *recorder) {
  auto *self = static_cast<CMixDown *>(recorder);
  // The flag is looked at between passes, so stopping waits for the current one. The file lock is
  // let go before the sleep of about a millisecond, which gives the control thread its chance at
  // the file.
  while (self->m_running.load()) {
    self->growPools();
    {
      std::lock_guard<std::mutex> fileScope(self->m_fileLock);
      self->drainRings();
      self->writePending(false);
      self->rewriteHeaderNow();
    }
    self->reportLosses();
    usleep(1000);
  }
  return nullptr;
}
