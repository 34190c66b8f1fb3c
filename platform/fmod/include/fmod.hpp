// The deck engine's sound library: systems, sounds, channels and DSP units.
//
// Threads:
//   control  - any caller; every call below. Calls on one object may come from
//              several threads; the library serialises them itself. Changes
//              reach the audio threads between two mixer blocks.
//   mixer    - one per real-time system: mixes one block at a time and runs
//              the read callbacks of custom DSP units. It allocates nothing,
//              does no file or console I/O, and waits on no lock that a
//              control call holds for longer than a few field writes.
//   stream   - one per real-time system: keeps the buffers of playing streams
//              full; calls the read and set-position callbacks of user
//              streams and decodes files. The mixer never waits for it: a
//              stream that falls behind plays silence for what is missing.
//   capture  - one per virtual device with a capture file: writes the file.
// A FMOD_OUTPUTTYPE_NOSOUND_NRT system has no thread at all.
//
// Lock order, outermost first:
//   1. the engine's own locks (a control thread may hold them while it calls
//      into this library);
//   2. a system's play lock (playSound / playDSP only);
//   2a. a system's mix lock (lockDSP / unlockDSP): the mixer holds it for
//      the whole of a block, a control thread between lockDSP and
//      unlockDSP, so that several changes reach the mixer together;
//   3. the process-wide channel registry (every call on a Channel handle,
//      shared; system creation and release, exclusive);
//   4. a system's graph lock: channels, channel groups and the placement and
//      settings of DSP units. The mixer holds it for the whole of a block,
//      so the read callbacks of custom units run under it;
//   5. a system's feed lock: held by the stream thread while it services
//      streams, so user-stream callbacks run under it. Channel::stop and
//      Sound::release take it after the graph lock to be sure that no
//      callback of that stream is still running when they return;
//   6. locks private to a callback (a look-ahead ring, a mix-down queue).
// Hence a callback (unit read, user-stream read or set-position) may take
// its own private locks and call Sound::readData / seekData / getUserData
// and DSP::getUserData (a user-stream read callback also
// soundlib_streams::replaceQueuedAudio, which takes no lock), but must
// never wait on a lock of level 1, nor call
// any other function of this library: that would take a lock of level 2-5
// out of order.
//
// Objects are created by a System and released by their owner with
// release(); releasing a sound or unit that still plays takes it out of
// play first, and releasing a System frees whatever of it is left. A
// Channel is a handle, not an owned object: once its play has ended, been
// stopped or been taken over, or its System was released, isPlaying answers
// false and every other call answers FMOD_ERR_INVALID_HANDLE, never touching
// freed memory.
#pragma once

#include "fmod_common.h"

namespace FMOD {

class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;

class System {
 public:
  FMOD_RESULT release();

  // Set-up, before init.
  FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
  FMOD_RESULT getOutput(FMOD_OUTPUTTYPE *output);
  FMOD_RESULT getNumDrivers(int *numdrivers);
  FMOD_RESULT getDriverInfo(int id, char *name, int namelen, FMOD_GUID *guid);
  FMOD_RESULT getDriverCaps(int id, FMOD_CAPS *caps, int *minfrequency, int *maxfrequency,
                            FMOD_SPEAKERMODE *controlpanelspeakermode);
  FMOD_RESULT setDriver(int driver);
  FMOD_RESULT getDriver(int *driver);
  FMOD_RESULT getHardwareChannels(int *num2d, int *num3d, int *total);
  FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod);
  FMOD_RESULT getSoftwareFormat(int *samplerate, FMOD_SOUND_FORMAT *format, int *numoutputchannels,
                                int *maxinputchannels, FMOD_DSP_RESAMPLER *resamplemethod, int *bits);
  FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
  FMOD_RESULT getDSPBufferSize(unsigned int *bufferlength, int *numbuffers);
  FMOD_RESULT setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype);
  FMOD_RESULT getStreamBufferSize(unsigned int *filebuffersize, FMOD_TIMEUNIT *filebuffersizetype);
  FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode);
  FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE *speakermode);
  FMOD_RESULT setPluginPath(const char *path);
  FMOD_RESULT loadPlugin(const char *filename, unsigned int *handle, unsigned int priority = 0);

  FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void *extradriverdata);
  FMOD_RESULT close();
  FMOD_RESULT getVersion(unsigned int *version);

  // Audio CD drives. A drive's name opens with createStream (FMOD_OPENONLY):
  // one sub-sound per audio track, and a "CDTOC" tag (FMOD_CDTOC) with the
  // disc's table of contents; FMOD_ERR_CDDA_NODISC when the tray is empty.
  // Drive names from the environment (DECKENGINE_VIRTUAL_CD_DRIVES) come
  // first. scsiname and devicename may be null.
  FMOD_RESULT getNumCDROMDrives(int *numdrives);
  FMOD_RESULT getCDROMDriveName(int drive, char *drivename, int drivenamelen, char *scsiname, int scsinamelen,
                                char *devicename, int devicenamelen);

  // Sounds and units.
  FMOD_RESULT createSound(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                          Sound **sound);
  FMOD_RESULT createStream(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                           Sound **sound);
  FMOD_RESULT createDSP(FMOD_DSP_DESCRIPTION *description, DSP **dsp);
  FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP **dsp);

  // Playing.
  FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound *sound, bool paused, Channel **channel);
  FMOD_RESULT playDSP(FMOD_CHANNELINDEX channelid, DSP *dsp, bool paused, Channel **channel);
  FMOD_RESULT getMasterChannelGroup(ChannelGroup **channelgroup);
  FMOD_RESULT addDSP(DSP *dsp, DSPConnection **connection);
  FMOD_RESULT getSpectrum(float *spectrumarray, int numvalues, int channeloffset, FMOD_DSP_FFT_WINDOW windowtype);
  FMOD_RESULT getWaveData(float *wavearray, int numvalues, int channeloffset);

  // Holds the mixer between two blocks until unlockDSP, so that the changes
  // made meanwhile are mixed together, from the same block on (a speaker
  // matrix set in several calls never plays half set). Waits for the block
  // being mixed. Hold it for a few calls only, on a control thread; a unit
  // or stream callback must never call it.
  FMOD_RESULT lockDSP();
  FMOD_RESULT unlockDSP();

  FMOD_RESULT setUserData(void *userdata);
  FMOD_RESULT getUserData(void **userdata);

 protected:
  System() = default;
  ~System() = default;
};

class Sound {
 public:
  FMOD_RESULT release();
  FMOD_RESULT getSystemObject(System **system);

  FMOD_RESULT getFormat(FMOD_SOUND_TYPE *type, FMOD_SOUND_FORMAT *format, int *channels, int *bits);
  FMOD_RESULT getDefaults(float *frequency, float *volume, float *pan, int *priority);
  FMOD_RESULT getLength(unsigned int *length, FMOD_TIMEUNIT lengthtype);
  FMOD_RESULT getNumSubSounds(int *numsubsounds);
  FMOD_RESULT getSubSound(int index, Sound **subsound);
  // The sound a sub-sound belongs to (null for a sound of its own). A
  // sub-sound is freed with its parent; releasing it alone frees nothing.
  FMOD_RESULT getSubSoundParent(Sound **parentsound);
  FMOD_RESULT getNumTags(int *numtags, int *numtagsupdated);
  FMOD_RESULT getTag(const char *name, int index, FMOD_TAG *tag);

  // Raw decoding, for sounds opened with FMOD_OPENONLY (and any sound not
  // currently playing): interleaved signed 16-bit PCM.
  FMOD_RESULT readData(void *buffer, unsigned int lenbytes, unsigned int *read);
  FMOD_RESULT seekData(unsigned int pcm);

  FMOD_RESULT setMode(FMOD_MODE mode);
  FMOD_RESULT getMode(FMOD_MODE *mode);
  FMOD_RESULT setUserData(void *userdata);
  FMOD_RESULT getUserData(void **userdata);

 protected:
  Sound() = default;
  ~Sound() = default;
};

class Channel {
 public:
  FMOD_RESULT getSystemObject(System **system);
  FMOD_RESULT stop();
  FMOD_RESULT isPlaying(bool *isplaying);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool *paused);
  FMOD_RESULT setVolume(float volume);
  FMOD_RESULT getVolume(float *volume);
  FMOD_RESULT setMute(bool mute);
  FMOD_RESULT getMute(bool *mute);
  FMOD_RESULT setFrequency(float frequency);
  FMOD_RESULT getFrequency(float *frequency);
  FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
  FMOD_RESULT getPosition(unsigned int *position, FMOD_TIMEUNIT postype);
  FMOD_RESULT setLoopCount(int loopcount);
  FMOD_RESULT getLoopCount(int *loopcount);
  FMOD_RESULT setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend,
                            FMOD_TIMEUNIT loopendtype);
  FMOD_RESULT getCurrentSound(Sound **sound);
  FMOD_RESULT setSpeakerMix(float frontleft, float frontright, float center, float lfe, float backleft,
                            float backright, float sideleft, float sideright);
  FMOD_RESULT setSpeakerLevels(FMOD_SPEAKER speaker, float *levels, int numlevels);
  FMOD_RESULT getSpectrum(float *spectrumarray, int numvalues, int channeloffset, FMOD_DSP_FFT_WINDOW windowtype);
  FMOD_RESULT getWaveData(float *wavearray, int numvalues, int channeloffset);
  FMOD_RESULT addDSP(DSP *dsp, DSPConnection **connection);

 protected:
  Channel() = default;
  ~Channel() = default;
};

class ChannelGroup {
 public:
  FMOD_RESULT setVolume(float volume);
  FMOD_RESULT getVolume(float *volume);
  FMOD_RESULT addDSP(DSP *dsp, DSPConnection **connection);

 protected:
  ChannelGroup() = default;
  ~ChannelGroup() = default;
};

class DSP {
 public:
  FMOD_RESULT release();
  FMOD_RESULT getSystemObject(System **system);
  FMOD_RESULT setParameter(int index, float value);
  FMOD_RESULT getParameter(int index, float *value, char *valuestr, int valuestrlen);
  FMOD_RESULT getNumParameters(int *numparams);
  FMOD_RESULT setBypass(bool bypass);
  FMOD_RESULT getBypass(bool *bypass);
  FMOD_RESULT setActive(bool active);
  FMOD_RESULT getActive(bool *active);
  FMOD_RESULT disconnectAll(bool inputs, bool outputs);
  FMOD_RESULT remove();
  FMOD_RESULT getDefaults(float *frequency, float *volume, float *pan, int *priority);
  FMOD_RESULT setDefaults(float frequency, float volume, float pan, int priority);
  FMOD_RESULT setUserData(void *userdata);
  FMOD_RESULT getUserData(void **userdata);

 protected:
  DSP() = default;
  ~DSP() = default;
};

class DSPConnection {
 protected:
  DSPConnection() = default;
  ~DSPConnection() = default;
};

}  // namespace FMOD

extern "C" {
FMOD_RESULT FMOD_System_Create(FMOD::System **system);
const char *FMOD_ErrorString(FMOD_RESULT result);
}
