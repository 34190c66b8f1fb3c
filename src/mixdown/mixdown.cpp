#include "mixdown/mixdown.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/output_taps.hpp"
#include "mixdown/mp3_encoder.hpp"

namespace {

constexpr int kOk = 1;
constexpr int kNullSystem = -28;
constexpr int kNotAvailable = -5;
constexpr int kOutOfMemory = -13;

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
  // Pulling the units from under a running recording would end it without
  // a word and race its writer.
  if (m_recording) {
    debugMsg("MixDown: set-up refused while recording; close the recording first\n");
    return kMixDownRecording;
  }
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
  const int systems = first == second ? 1 : 2;
  FMOD::System *wanted[2] = {first, systems == 2 ? second : nullptr};
  for (int k = 0; k < systems; ++k) {
    SourceState &source = m_sources[k];
    FMOD_DSP_DESCRIPTION description = k == 0 ? firstDescription : secondDescription;
    description.userdata = &source.context;
    source.system = wanted[k];
    ERRCHECK_AS("CMixDown::setup", source.system->createDSP(&description, &source.unit));
    if (!source.unit) continue;
    ERRCHECK_AS("CMixDown::setup", source.unit->setBypass(true));
    ERRCHECK_AS("CMixDown::setup", source.system->addDSP(source.unit, nullptr));
    // Master units connected later go below it: it records what the card plays.
    addOutputTap(source.unit);
    unsigned int blockFrames = 0;
    int blockCount = 0, rate = 44100;
    ERRCHECK_AS("CMixDown::setup", source.system->getDSPBufferSize(&blockFrames, &blockCount));
    ERRCHECK_AS("CMixDown::setup", source.system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    source.blockFrames = std::max(blockFrames, 64u);
    source.rate = rate > 0 ? rate : 44100;
    source.context.fadeFrames = std::max(1u, static_cast<unsigned int>(kFadeSeconds * source.rate));
  }
  m_blockFrames = m_sources[0].blockFrames;
  return kOk;
}

void CMixDown::releaseUnits() {
  setCapture(kCaptureOff);
  for (SourceState &source : m_sources) {
    if (source.unit) {
      removeOutputTap(source.unit);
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
    m_file.channels = 2;
    m_file.bits = mixerBits;
    m_file.sampleRate = static_cast<float>(mixerRate);
  }
  const int opened = openMixDownFile(&m_file, path, static_cast<int>(type), bitrate);
  m_fileOpen = m_file.file != nullptr || (opened == kOk && m_file.type == kMixDownMemory);
  return opened;
}

double CMixDown::poolCapacitySeconds() const {
  const SourceState &first = m_sources[0];
  const size_t blocks = std::min(static_cast<size_t>(kPoolMaxSeconds * first.rate / first.blockFrames) + 1,
                                 CaptureQueue::kRingBlocks - 1);
  return static_cast<double>(blocks) * first.blockFrames / first.rate;
}

// The pools at their starting size, the writer's scratch and the rate
// converters: everything a recording needs before its first block.
bool CMixDown::prepareRecording() {
  const int fileRate = std::max(8000, static_cast<int>(m_file.sampleRate));
  size_t largestBlock = m_blockFrames;
  for (SourceState &source : m_sources) {
    if (!source.system) continue;
    const double perSecond = static_cast<double>(source.rate) / source.blockFrames;
    source.poolLowBlocks = static_cast<size_t>(kPoolLowSeconds * perSecond) + 1;
    source.poolStepBlocks = static_cast<size_t>(kPoolStepSeconds * perSecond) + 1;
    source.poolMaxBlocks = std::min(static_cast<size_t>(kPoolMaxSeconds * perSecond) + 1, CaptureQueue::kRingBlocks - 1);
    source.poolGrowthFailed = false;
    if (!source.queue.growTo(static_cast<size_t>(kPoolSeconds * perSecond) + 1, source.blockFrames)) return false;
    // A card at another rate than the file's is resampled to it.
    if (source.rate != fileRate && !source.converter.open(source.rate, fileRate)) return false;
    if (source.rate == fileRate) source.converter.close();
    largestBlock = std::max<size_t>(largestBlock, source.blockFrames);
  }
  const size_t frames = std::max<size_t>(64, largestBlock);
  const size_t samples = frames * static_cast<size_t>(std::max(1, m_file.channels));
  if (m_convertFrames < frames) {
    m_convert.reset(new (std::nothrow) int16_t[samples]);
    m_convertFrames = m_convert ? frames : 0;
  }
  return m_convert != nullptr;
}

void CMixDown::releasePools() {
  for (SourceState &source : m_sources) {
    source.converter.close();
    if (!source.pending.empty()) continue;  // still owed to the next recording
    source.queue.release();
  }
}

void CMixDown::setCapture(int state) {
  for (SourceState &source : m_sources)
    source.context.capture.store(m_fileOpen && source.unit != nullptr ? state : kCaptureOff);
}

// Meaningful only after setCapturing(false). A callback raises inCallback before it reads
// capturing, so one that this loop misses is bound to see capturing off and queues nothing.
void CMixDown::waitForCallbacks() {
  for (SourceState &source : m_sources)
    while (source.context.inCallback.load() != 0) usleep(100);
}

int CMixDown::start() {
  if (!m_sources[0].unit) {
    debugMsg("MixDown: start without set-up: nothing to record\n");
    return kNotAvailable;
  }
  if (!m_fileOpen) {
    debugMsg("MixDown: start without an open file: nothing to record\n");
    return kNotAvailable;
  }
  if (m_recording) {
    if (const int failure = m_failure.load()) return failure;
    // Resuming: a fade-in from the pause; a pause whose fade has not begun
    // yet is simply taken back.
    for (SourceState &source : m_sources) {
      int state = kCaptureOff;
      if (!source.context.capture.compare_exchange_strong(state, kCaptureFadingIn)) {
        state = kCaptureFadingOut;
        source.context.capture.compare_exchange_strong(state, kCaptureOn);
      }
    }
    return kOk;
  }
  stopThreads();
  m_failure.store(0);
  for (SourceState &source : m_sources) source.queue.takeLostFrames();
  m_lostOfRecording.store(0);
  if (!prepareRecording()) {
    debugMsg("Memory allocation error!\n");
    releasePools();
    return kOutOfMemory;
  }
  m_lastHeaderWrite = m_lastFromFirst = m_lastFromSecond = monotonicSeconds();
  m_running.store(true);
  m_writerStarted = pthread_create(&m_writer, nullptr, writeDownThread, this) == 0;
  m_keeperStarted = m_writerStarted && pthread_create(&m_keeper, nullptr, poolKeeperThread, this) == 0;
  if (!m_keeperStarted) {
    debugMsg("CMixDown::start: the writer threads could not start\n");
    stopThreads();
    releasePools();
    return kOutOfMemory;
  }
  m_recording = true;
  setCapture(kCaptureOn);
  for (SourceState &source : m_sources)
    if (source.unit) ERRCHECK_AS("CMixDown::start", source.unit->setBypass(false));
  return kOk;
}

int CMixDown::pause() {
  // The units stay in: the block after the pause carries the fade-out.
  for (SourceState &source : m_sources) {
    int state = kCaptureOn;
    if (!source.context.capture.compare_exchange_strong(state, kCaptureFadingOut)) {
      state = kCaptureFadingIn;
      source.context.capture.compare_exchange_strong(state, kCaptureFadingOut);
    }
  }
  m_levels[0].store(0.0f);
  m_levels[1].store(0.0f);
  return kOk;
}

void CMixDown::stopThreads() {
  m_running.store(false);
  if (m_writerStarted) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(m_writer, &clock) == 0 && clock_gettime(clock, &used) == 0)
      m_writerCpuSeconds += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
    pthread_join(m_writer, nullptr);
    m_writerStarted = false;
  }
  if (m_keeperStarted) {
    pthread_join(m_keeper, nullptr);
    m_keeperStarted = false;
  }
}

int CMixDown::close() {
  setCapture(kCaptureOff);
  for (SourceState &source : m_sources)
    if (source.unit) ERRCHECK_AS("CMixDown::close", source.unit->setBypass(true));
  // Nothing is pushed any more once the callbacks now running are done;
  // the writer then drains everything into this file before it stops.
  waitForCallbacks();
  stopThreads();
  std::lock_guard<std::mutex> fileScope(m_fileLock);
  if (m_failure.load() == 0 && m_file.failure == 0) {
    try {
      drainRings();
      flushConverters();
      writePending(true);
    } catch (const std::bad_alloc &) {
      failRecording(kOutOfMemory);
    }
  }
  // A failed recording writes nothing more: its blocks go back unwritten.
  if (m_failure.load() != 0 || m_file.failure != 0) discardPending();
  reportLosses();
  m_levels[0].store(0.0f);
  m_levels[1].store(0.0f);
  const int finished = finishMixDownFile(&m_file);
  m_fileOpen = false;
  const bool wasRecording = m_recording;
  m_recording = false;
  releasePools();
  if (finished != kOk) return finished;
  if (!wasRecording) return kOk;
  if (const int failure = m_failure.load()) return failure;
  return m_lostOfRecording.load() > 0 ? kMixDownFramesLost : kOk;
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

  context->inCallback.fetch_add(1);
  const int mode = context->queue ? context->capture.load() : kCaptureOff;
  if (mode != kCaptureOff) {
    // A fade starts with the first block that sees its mode.
    if (mode != context->lastCapture && (mode == kCaptureFadingIn || mode == kCaptureFadingOut))
      context->fadeDone = 0;
    const unsigned int fade = context->fadeFrames;
    // Pausing queues the fade-out only; resuming ramps up over the fade.
    const unsigned int wanted =
        mode == kCaptureFadingOut ? std::min(length, fade - std::min(fade, context->fadeDone)) : length;
    // channel 0 = the even output channels, channel 1 = the odd ones, each
    // divided by the number of pairs; a mono system feeds both.
    const int pairs = std::max(1, inchannels / 2);
    const float scale = 1.0f / static_cast<float>(pairs);
    unsigned int done = 0;
    while (done < wanted) {
      CaptureBlock *block = context->queue->takeFree();
      if (!block) {
        context->queue->countLost(wanted - done);
        break;
      }
      const unsigned int frames = std::min(block->capacity, wanted - done);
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
        float gain = scale;
        if (mode == kCaptureFadingIn && context->fadeDone < fade) {
          gain *= static_cast<float>(++context->fadeDone) / static_cast<float>(fade + 1);
        } else if (mode == kCaptureFadingOut) {
          gain *= static_cast<float>(fade - std::min(fade, ++context->fadeDone)) / static_cast<float>(fade);
        }
        to[2 * i] = left * gain;
        to[2 * i + 1] = right * gain;
      }
      block->frames = frames;
      context->queue->pushFilled(block);
      context->capturedFrames.fetch_add(frames, std::memory_order_relaxed);
      done += frames;
    }
    // A fade that is through hands over to its end mode, unless the
    // control thread changed the mode meanwhile.
    int expected = mode;
    if (mode == kCaptureFadingIn && context->fadeDone >= fade)
      context->capture.compare_exchange_strong(expected, kCaptureOn);
    if (mode == kCaptureFadingOut && (context->fadeDone >= fade || done < wanted))
      context->capture.compare_exchange_strong(expected, kCaptureOff);
  }
  context->lastCapture = mode;
  context->inCallback.fetch_sub(1);
  return FMOD_OK;
}

// ---- writer side ------------------------------------------------------------

// Thread: the pool keeper. Grows each pool a step at a time while its free
// blocks run low, up to the pool's largest size.
void CMixDown::keepPools() {
  for (SourceState &source : m_sources) {
    if (!source.system || source.poolGrowthFailed) continue;
    if (source.queue.freeCount() >= source.poolLowBlocks || source.queue.poolSize() >= source.poolMaxBlocks) continue;
    const size_t target = std::min(source.queue.poolSize() + source.poolStepBlocks, source.poolMaxBlocks);
    if (!source.queue.growTo(target, source.blockFrames)) {
      // Told once; the mixer counts what it cannot queue, and the
      // recording answers that frames were lost.
      source.poolGrowthFailed = true;
      debugMsg("Memory allocation error!\n");
    }
  }
}

void CMixDown::drainRings() {
  const double now = monotonicSeconds();
  for (int k = 0; k < 2; ++k) {
    SourceState &source = m_sources[k];
    bool any = false;
    while (CaptureBlock *block = source.queue.popFilled()) {
      any = true;
      if (!source.converter.isOpen()) {
        try {
          source.pending.push_back({block, 0, true});
        } catch (...) {
          source.queue.giveBack(block);
          throw;
        }
        source.pendingFrames += block->frames;
        continue;
      }
      followTheOtherClock(k, block->frames);
      source.converted.clear();
      const bool converted = source.converter.convert(block->samples.get(), block->frames, source.converted);
      source.queue.giveBack(block);
      if (!converted) throw std::bad_alloc();
      queueConverted(source);
    }
    if (any) (k == 0 ? m_lastFromFirst : m_lastFromSecond) = now;
  }
}

// A resampled card whose queue runs ahead of (or behind) the other card's
// is played a little faster or slower until the two are level again: the
// clocks are followed without leaving frames out. The change grows with the
// lead beyond a block, to at most 0.5 % (9 cents) at the lead where frames
// would be left out; two sound cards' clocks differ by far less.
void CMixDown::followTheOtherClock(int k, unsigned int frames) {
  SourceState &source = m_sources[k], &other = m_sources[1 - k];
  if (!twoSystems()) return;
  const int64_t lead = static_cast<int64_t>(source.pendingFrames) - static_cast<int64_t>(other.pendingFrames);
  const double otherSeen = k == 0 ? m_lastFromSecond : m_lastFromFirst;
  // Only against a card that delivers: a stalled one is no clock to follow.
  const bool otherAlive = monotonicSeconds() - otherSeen < 0.5;
  const int distance = static_cast<int>(static_cast<double>(frames) * m_file.sampleRate / source.rate) + 1;
  constexpr double kNoise = 1024, kLargestChange = 0.005;
  const double beyond = std::fabs(static_cast<double>(lead)) - kNoise;
  const double change =
      otherAlive && beyond > 0 ? std::min(kLargestChange, kLargestChange * beyond / (kMaxDriftFrames - kNoise)) : 0.0;
  const int delta = static_cast<int>(std::lround(change * distance)) * (lead > 0 ? -1 : 1);
  source.converter.compensate(delta, distance);
}

// The converter's output as a block of the writer's own.
void CMixDown::queueConverted(SourceState &source) {
  const unsigned int frames = static_cast<unsigned int>(source.converted.size() / 2);
  if (frames == 0) return;
  auto block = std::make_unique<CaptureBlock>(frames);
  std::copy(source.converted.begin(), source.converted.end(), block->samples.get());
  block->frames = frames;
  source.pending.push_back({block.get(), 0, false});
  block.release();
  source.pendingFrames += frames;
}

void CMixDown::flushConverters() {
  for (SourceState &source : m_sources) {
    if (!source.converter.isOpen()) continue;
    source.converted.clear();
    if (!source.converter.flush(source.converted)) throw std::bad_alloc();
    queueConverted(source);
  }
}

void CMixDown::consume(SourceState &source, unsigned int frames) {
  while (frames > 0 && !source.pending.empty()) {
    PendingBlock &front = source.pending.front();
    const unsigned int take = std::min(frames, front.block->frames - front.offset);
    front.offset += take;
    frames -= take;
    source.pendingFrames -= take;
    if (front.offset == front.block->frames) {
      if (front.pooled) {
        source.queue.giveBack(front.block);
      } else {
        delete front.block;
      }
      source.pending.pop_front();
    }
  }
}

void CMixDown::discardPending() {
  for (SourceState &source : m_sources) {
    while (CaptureBlock *block = source.queue.popFilled()) source.queue.giveBack(block);
    consume(source, static_cast<unsigned int>(std::min<uint64_t>(source.pendingFrames, UINT32_MAX)));
    while (!source.pending.empty()) {  // blocks of no frames
      if (source.pending.front().pooled) source.queue.giveBack(source.pending.front().block);
      else delete source.pending.front().block;
      source.pending.pop_front();
    }
    source.pendingFrames = 0;
  }
}

void CMixDown::failRecording(int code) {
  int expected = 0;
  if (m_failure.compare_exchange_strong(expected, code))
    debugMsg("MixDown: the recording failed (%d) and stops here; close answers it\n", code);
  for (SourceState &source : m_sources) source.context.capture.store(kCaptureOff);
}

// Converts and writes `frames` frames from the front of the pending blocks:
// one system with its gain, or two mixed by frames at half level.
void CMixDown::writeFrames(unsigned int frames, bool withSecond, bool secondSilent) {
  const int fileChannels = std::max(1, m_file.channels);
  // The scratch was made at start for the largest step.
  frames = static_cast<unsigned int>(std::min<size_t>(frames, m_convertFrames));
  if (frames == 0) throw std::bad_alloc();
  const float gainA = m_gain[0].load(), gainB = m_gain[1].load();
  SourceState &a = m_sources[0], &b = m_sources[1];
  double sum[2] = {0.0, 0.0};
  unsigned int written = 0;
  auto itA = a.pending.begin(), itB = b.pending.begin();
  unsigned int offA = itA != a.pending.end() ? itA->offset : 0, offB = itB != b.pending.end() ? itB->offset : 0;
  for (unsigned int i = 0; i < frames; ++i) {
    float frame[2] = {0.0f, 0.0f};
    bool haveA = itA != a.pending.end();
    if (haveA) {
      const float *s = itA->block->samples.get() + 2 * static_cast<size_t>(offA);
      frame[0] = s[0] * gainA;
      frame[1] = s[1] * gainA;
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
      frame[0] = (frame[0] + second[0]) * 0.5f;
      frame[1] = (frame[1] + second[1]) * 0.5f;
    }
    int16_t *out = m_convert.get() + static_cast<size_t>(i) * static_cast<size_t>(fileChannels);
    for (int c = 0; c < fileChannels; ++c) out[c] = c < 2 ? toPcm16(frame[c]) : 0;
    sum[0] += std::fabs(frame[0]);
    sum[1] += std::fabs(frame[1]);
    ++written;
  }
  // Paused: the levels stay at 0 while the writer drains what was queued.
  const int capture = a.context.capture.load();
  if (written > 0 && (capture == kCaptureOn || capture == kCaptureFadingIn)) {
    m_levels[0].store(static_cast<float>(sum[0] / written));
    m_levels[1].store(static_cast<float>(sum[1] / written));
  }
  const int result = writeToFile(&m_file, m_convert.get(), written);
  if (result != kOk) {
    debugMsg("MixDown: writing %u frames failed (%d)\n", written, result);
    if (m_file.failure != 0) failRecording(m_file.failure);
  }
  m_writtenFrames.fetch_add(written);
  consume(a, frames);
  if (withSecond && !secondSilent) consume(b, frames);
}

void CMixDown::writePending(bool everything) {
  SourceState &a = m_sources[0], &b = m_sources[1];
  // One block of the mixer at a time keeps the levels per block.
  const unsigned int step = std::max(64u, m_blockFrames);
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
    SourceState *ahead = nullptr;
    if (a.pendingFrames > b.pendingFrames + kMaxDriftFrames) ahead = &a;
    if (b.pendingFrames > a.pendingFrames + kMaxDriftFrames) ahead = &b;
    // While one runs ahead, one frame of it is left out after every 256
    // written: never two in a row, so that a tone never jumps.
    const unsigned int n = static_cast<unsigned int>(std::min<uint64_t>(ahead ? 256 : step, common));
    writeFrames(n, true, false);
    if (ahead && n == 256) {
      consume(*ahead, 1);
      m_driftFrames.fetch_add(1);
    }
  }
  for (SourceState *ahead : {&a, &b}) {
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
      writeFrames(n, true, false);
    }
  }
}

void CMixDown::reportLosses() {
  for (SourceState &source : m_sources) {
    const uint64_t lost = source.queue.takeLostFrames();
    if (lost == 0) continue;
    m_lostFrames.fetch_add(lost);
    const uint64_t ofRecording = m_lostOfRecording.fetch_add(lost) + lost;
    debugMsg("MixDown: %llu frames (%.2f s) lost, the capture pool was empty (the writer was held up longer than the "
             "pool's %.0f s); %llu lost in this recording\n",
             static_cast<unsigned long long>(lost), static_cast<double>(lost) / source.rate, poolCapacitySeconds(),
             static_cast<unsigned long long>(ofRecording));
  }
}

void CMixDown::rewriteHeaderNow() {
  const double now = monotonicSeconds();
  if (m_file.type != kMixDownWav || !m_file.file || now - m_lastHeaderWrite < 0.5) return;
  m_lastHeaderWrite = now;
  // A crash of the application then leaves a playable file holding
  // everything but the last half second.
  if (writeWavHeader(&m_file) != kOk) {
    m_file.failure = kMixDownWriteFailed;
    debugMsg("MixDown: the header of %s could not be rewritten\n", m_file.path.c_str());
    failRecording(kMixDownWriteFailed);
  }
}

void CMixDown::runWriter() {
  pthread_setname_np(pthread_self(), "mixdown writer");
  while (m_running.load()) {
    {
      std::lock_guard<std::mutex> fileScope(m_fileLock);
      if (m_failure.load() == 0) {
        try {
          drainRings();
          writePending(false);
          rewriteHeaderNow();
        } catch (const std::bad_alloc &) {
          debugMsg("Memory allocation error!\n");
          failRecording(kOutOfMemory);
        }
      }
      // A failed recording writes nothing more; its blocks go back.
      if (m_failure.load() != 0) discardPending();
    }
    reportLosses();
    usleep(1000);
  }
}

// Thread: the recorder's writer thread.
void *writeDownThread(void *recorder) {
  static_cast<CMixDown *>(recorder)->runWriter();
  return nullptr;
}

// Thread: the recorder's pool keeper, while a recording runs.
void *poolKeeperThread(void *recorder) {
  auto *self = static_cast<CMixDown *>(recorder);
  pthread_setname_np(pthread_self(), "mixdown pool");
  while (self->m_running.load()) {
    self->keepPools();
    usleep(2000);
  }
  return nullptr;
}
