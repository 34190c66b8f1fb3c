// Types, flags and result codes of the deck engine's sound library.
//
// This is our own sound library, written for exactly the calls the engine
// makes, under the names the engine uses. The numeric values that the engine
// stores or compares (mode words, result codes tested by value, the version
// word) are fixed; everything else is this library's own choice.
#pragma once

#include <cstdint>

#define FMOD_VERSION 0x00042607u

// ---------------------------------------------------------------- results
typedef enum FMOD_RESULT {
  FMOD_OK = 0,
  FMOD_ERR_ALREADYLOCKED = 1,
  FMOD_ERR_BADCOMMAND = 2,
  FMOD_ERR_CDDA_DRIVERS = 3,
  FMOD_ERR_CDDA_INIT = 4,
  FMOD_ERR_CDDA_INVALID_DEVICE = 5,
  FMOD_ERR_CDDA_NOAUDIO = 6,
  FMOD_ERR_CDDA_NODEVICES = 7,
  FMOD_ERR_CDDA_NODISC = 8,
  FMOD_ERR_CDDA_READ = 9,
  FMOD_ERR_CHANNEL_ALLOC = 10,
  FMOD_ERR_CHANNEL_STOLEN = 11,
  FMOD_ERR_DSP_CONNECTION = 14,
  FMOD_ERR_DSP_FORMAT = 15,
  FMOD_ERR_DSP_NOTFOUND = 16,
  FMOD_ERR_DSP_RUNNING = 17,
  FMOD_ERR_FILE_BAD = 19,
  FMOD_ERR_FILE_COULDNOTSEEK = 20,
  FMOD_ERR_FILE_EOF = 22,
  FMOD_ERR_FILE_NOTFOUND = 23,
  FMOD_ERR_FILE_UNWANTED = 24,
  FMOD_ERR_FORMAT = 25,
  FMOD_ERR_INITIALIZATION = 32,
  FMOD_ERR_INITIALIZED = 33,
  FMOD_ERR_INTERNAL = 34,
  FMOD_ERR_INVALID_HANDLE = 37,
  FMOD_ERR_INVALID_PARAM = 38,
  FMOD_ERR_INVALID_POSITION = 39,
  FMOD_ERR_INVALID_SPEAKER = 40,
  FMOD_ERR_MEMORY = 44,
  FMOD_ERR_NEEDSSOFTWARE = 47,
  FMOD_ERR_NOTREADY = 50,
  FMOD_ERR_OUTPUT_ALLOCATED = 51,
  FMOD_ERR_OUTPUT_CREATEBUFFER = 52,
  FMOD_ERR_OUTPUT_DRIVERCALL = 53,
  FMOD_ERR_OUTPUT_ENUMERATION = 54,
  FMOD_ERR_OUTPUT_FORMAT = 55,
  FMOD_ERR_OUTPUT_INIT = 56,
  FMOD_ERR_PLUGIN = 59,
  FMOD_ERR_PLUGIN_MISSING = 60,
  FMOD_ERR_PLUGIN_RESOURCE = 61,
  FMOD_ERR_SUBSOUNDS = 66,
  FMOD_ERR_TAGNOTFOUND = 69,
  FMOD_ERR_TOOMANYCHANNELS = 70,
  FMOD_ERR_UNIMPLEMENTED = 71,
  FMOD_ERR_UNINITIALIZED = 72,
  FMOD_ERR_UNSUPPORTED = 73,
  FMOD_ERR_VERSION = 75,
} FMOD_RESULT;

// ---------------------------------------------------------------- modes
typedef unsigned int FMOD_MODE;
#define FMOD_DEFAULT 0x00000000u
#define FMOD_LOOP_OFF 0x00000001u
#define FMOD_LOOP_NORMAL 0x00000002u
#define FMOD_LOOP_BIDI 0x00000004u
#define FMOD_2D 0x00000008u
#define FMOD_3D 0x00000010u
#define FMOD_HARDWARE 0x00000020u
#define FMOD_SOFTWARE 0x00000040u
#define FMOD_CREATESTREAM 0x00000080u
#define FMOD_CREATESAMPLE 0x00000100u
#define FMOD_CREATECOMPRESSEDSAMPLE 0x00000200u
#define FMOD_OPENUSER 0x00000400u
#define FMOD_OPENMEMORY 0x00000800u
#define FMOD_OPENRAW 0x00001000u
#define FMOD_OPENONLY 0x00002000u
#define FMOD_ACCURATETIME 0x00004000u
#define FMOD_MPEGSEARCH 0x00008000u
#define FMOD_UNICODE 0x01000000u

// ---------------------------------------------------------------- time units
typedef unsigned int FMOD_TIMEUNIT;
#define FMOD_TIMEUNIT_MS 0x00000001u
#define FMOD_TIMEUNIT_PCM 0x00000002u
#define FMOD_TIMEUNIT_PCMBYTES 0x00000004u
#define FMOD_TIMEUNIT_RAWBYTES 0x00000008u

// ---------------------------------------------------------------- formats
typedef enum FMOD_SOUND_FORMAT {
  FMOD_SOUND_FORMAT_NONE,
  FMOD_SOUND_FORMAT_PCM8,
  FMOD_SOUND_FORMAT_PCM16,
  FMOD_SOUND_FORMAT_PCM24,
  FMOD_SOUND_FORMAT_PCM32,
  FMOD_SOUND_FORMAT_PCMFLOAT,
} FMOD_SOUND_FORMAT;

// The container or codec a sound was decoded from.
typedef enum FMOD_SOUND_TYPE {
  FMOD_SOUND_TYPE_UNKNOWN,
  FMOD_SOUND_TYPE_AIFF,
  FMOD_SOUND_TYPE_CDDA,
  FMOD_SOUND_TYPE_FLAC,
  FMOD_SOUND_TYPE_IT,
  FMOD_SOUND_TYPE_MIDI,
  FMOD_SOUND_TYPE_MOD,
  FMOD_SOUND_TYPE_MPEG,
  FMOD_SOUND_TYPE_OGGVORBIS,
  FMOD_SOUND_TYPE_OPUS,
  FMOD_SOUND_TYPE_S3M,
  FMOD_SOUND_TYPE_USER,
  FMOD_SOUND_TYPE_WAV,
  FMOD_SOUND_TYPE_XM,
  FMOD_SOUND_TYPE_AUDIOQUEUE,  // AAC / M4A through the codec plug-in
  FMOD_SOUND_TYPE_MODULE,      // other tracker formats (mtm, umx, mo3, ...)
} FMOD_SOUND_TYPE;

// ---------------------------------------------------------------- outputs
typedef enum FMOD_OUTPUTTYPE {
  FMOD_OUTPUTTYPE_AUTODETECT,  // on this platform: the OSS devices
  FMOD_OUTPUTTYPE_UNKNOWN,
  FMOD_OUTPUTTYPE_NOSOUND,
  FMOD_OUTPUTTYPE_WAVWRITER,
  FMOD_OUTPUTTYPE_NOSOUND_NRT,
  FMOD_OUTPUTTYPE_WAVWRITER_NRT,
  FMOD_OUTPUTTYPE_OSS,
  FMOD_OUTPUTTYPE_ALSA,
  FMOD_OUTPUTTYPE_ESD,
  FMOD_OUTPUTTYPE_ASIO,
} FMOD_OUTPUTTYPE;

typedef unsigned int FMOD_CAPS;
#define FMOD_CAPS_NONE 0x00000000u
#define FMOD_CAPS_HARDWARE 0x00000001u
#define FMOD_CAPS_HARDWARE_EMULATED 0x00000002u
#define FMOD_CAPS_OUTPUT_MULTICHANNEL 0x00000004u

typedef enum FMOD_SPEAKERMODE {
  FMOD_SPEAKERMODE_RAW,
  FMOD_SPEAKERMODE_MONO,
  FMOD_SPEAKERMODE_STEREO,
  FMOD_SPEAKERMODE_QUAD,
  FMOD_SPEAKERMODE_SURROUND,
  FMOD_SPEAKERMODE_5POINT1,
  FMOD_SPEAKERMODE_7POINT1,
} FMOD_SPEAKERMODE;

// Output speakers, in the order of a device's channels.
typedef enum FMOD_SPEAKER {
  FMOD_SPEAKER_FRONT_LEFT,
  FMOD_SPEAKER_FRONT_RIGHT,
  FMOD_SPEAKER_FRONT_CENTER,
  FMOD_SPEAKER_LOW_FREQUENCY,
  FMOD_SPEAKER_BACK_LEFT,
  FMOD_SPEAKER_BACK_RIGHT,
  FMOD_SPEAKER_SIDE_LEFT,
  FMOD_SPEAKER_SIDE_RIGHT,
  FMOD_SPEAKER_MAX,
} FMOD_SPEAKER;

// How a channel whose frequency differs from the mixer's rate is resampled:
// the previous source frame held (cheapest), a straight line between two
// (cheap, aliases), or a band-limited windowed sinc (the default: aliases
// and images below -90 dB for tones up to 0.8 times the lower of the two
// Nyquist frequencies).
typedef enum FMOD_DSP_RESAMPLER {
  FMOD_DSP_RESAMPLER_NOINTERP,
  FMOD_DSP_RESAMPLER_LINEAR,
  FMOD_DSP_RESAMPLER_SINC,
} FMOD_DSP_RESAMPLER;

typedef unsigned int FMOD_INITFLAGS;
#define FMOD_INIT_NORMAL 0x00000000u

typedef int FMOD_CHANNELINDEX;
#define FMOD_CHANNEL_FREE (-1)
#define FMOD_CHANNEL_REUSE (-2)

typedef enum FMOD_DSP_FFT_WINDOW {
  FMOD_DSP_FFT_WINDOW_RECT,
  FMOD_DSP_FFT_WINDOW_TRIANGLE,
  FMOD_DSP_FFT_WINDOW_HAMMING,
  FMOD_DSP_FFT_WINDOW_HANNING,
  FMOD_DSP_FFT_WINDOW_BLACKMAN,
  FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS,
} FMOD_DSP_FFT_WINDOW;

// ---------------------------------------------------------------- tags
typedef enum FMOD_TAGTYPE {
  FMOD_TAGTYPE_UNKNOWN,
  FMOD_TAGTYPE_ID3V1,
  FMOD_TAGTYPE_ID3V2,
  FMOD_TAGTYPE_VORBISCOMMENT,
  FMOD_TAGTYPE_FMOD,
} FMOD_TAGTYPE;

typedef enum FMOD_TAGDATATYPE {
  FMOD_TAGDATATYPE_BINARY,
  FMOD_TAGDATATYPE_INT,
  FMOD_TAGDATATYPE_FLOAT,
  FMOD_TAGDATATYPE_STRING,
  FMOD_TAGDATATYPE_STRING_UTF8,
  FMOD_TAGDATATYPE_CDTOC,
} FMOD_TAGDATATYPE;

typedef struct FMOD_TAG {
  FMOD_TAGTYPE type;
  FMOD_TAGDATATYPE datatype;
  char *name;
  void *data;
  unsigned int datalen;
  bool updated;
} FMOD_TAG;

// Table of contents of an audio CD, the data of the "CDTOC" tag.
typedef struct FMOD_CDTOC {
  int numtracks;
  int min[100];
  int sec[100];
  int frame[100];
} FMOD_CDTOC;

// ---------------------------------------------------------------- callbacks
typedef struct FMOD_SOUND FMOD_SOUND;  // the C face of FMOD::Sound
typedef struct FMOD_DSP FMOD_DSP;      // the C face of FMOD::DSP

// User streams: called on the stream thread, never on the mixer thread.
typedef FMOD_RESULT (*FMOD_SOUND_PCMREADCALLBACK)(FMOD_SOUND *sound, void *data, unsigned int datalen);
typedef FMOD_RESULT (*FMOD_SOUND_PCMSETPOSCALLBACK)(FMOD_SOUND *sound, int subsound, unsigned int position,
                                                     FMOD_TIMEUNIT postype);

typedef struct FMOD_CREATESOUNDEXINFO {
  int cbsize;                                 // sizeof(FMOD_CREATESOUNDEXINFO)
  unsigned int length;                        // user streams: length in bytes (0xFFFFFFFF: endless)
  unsigned int fileoffset;
  int numchannels;                            // user streams
  int defaultfrequency;                       // user streams
  FMOD_SOUND_FORMAT format;                   // user streams
  unsigned int decodebuffersize;              // user streams: frames per read callback (0: library default)
  int initialsubsound;
  FMOD_SOUND_PCMREADCALLBACK pcmreadcallback;
  FMOD_SOUND_PCMSETPOSCALLBACK pcmsetposcallback;
  void *userdata;                             // readable through Sound::getUserData
  FMOD_SOUND_TYPE suggestedsoundtype;
} FMOD_CREATESOUNDEXINFO;

// ---------------------------------------------------------------- DSP units
typedef enum FMOD_DSP_TYPE {
  FMOD_DSP_TYPE_UNKNOWN,
  FMOD_DSP_TYPE_MIXER,
  FMOD_DSP_TYPE_OSCILLATOR,
  FMOD_DSP_TYPE_LOWPASS,
  FMOD_DSP_TYPE_ITLOWPASS,
  FMOD_DSP_TYPE_HIGHPASS,
  FMOD_DSP_TYPE_ECHO,
  FMOD_DSP_TYPE_FLANGE,
  FMOD_DSP_TYPE_DISTORTION,
  FMOD_DSP_TYPE_NORMALIZE,
  FMOD_DSP_TYPE_PARAMEQ,
  FMOD_DSP_TYPE_PITCHSHIFT,
} FMOD_DSP_TYPE;

// Parameter indices of the built-in units.
enum { FMOD_DSP_LOWPASS_CUTOFF, FMOD_DSP_LOWPASS_RESONANCE };
enum { FMOD_DSP_HIGHPASS_CUTOFF, FMOD_DSP_HIGHPASS_RESONANCE };
enum { FMOD_DSP_FLANGE_DRYMIX, FMOD_DSP_FLANGE_WETMIX, FMOD_DSP_FLANGE_DEPTH, FMOD_DSP_FLANGE_RATE };
enum { FMOD_DSP_NORMALIZE_FADETIME, FMOD_DSP_NORMALIZE_THRESHHOLD, FMOD_DSP_NORMALIZE_MAXAMP };
enum { FMOD_DSP_PARAMEQ_CENTER, FMOD_DSP_PARAMEQ_BANDWIDTH, FMOD_DSP_PARAMEQ_GAIN };

typedef struct FMOD_DSP_STATE {
  FMOD_DSP *instance;  // the unit; FMOD::DSP::getUserData on it gives the description's user data
  void *plugindata;
  unsigned short speakermask;
} FMOD_DSP_STATE;

// Runs on the mixer thread of the system that holds the unit: must not wait
// on any lock a control thread may hold for long.
typedef FMOD_RESULT (*FMOD_DSP_READCALLBACK)(FMOD_DSP_STATE *dsp_state, float *inbuffer, float *outbuffer,
                                              unsigned int length, int inchannels, int outchannels);
typedef FMOD_RESULT (*FMOD_DSP_CREATECALLBACK)(FMOD_DSP_STATE *dsp_state);
typedef FMOD_RESULT (*FMOD_DSP_RELEASECALLBACK)(FMOD_DSP_STATE *dsp_state);

typedef struct FMOD_DSP_DESCRIPTION {
  char name[32];
  unsigned int version;
  int channels;  // 0: the channel count of the chain the unit sits in
  FMOD_DSP_CREATECALLBACK create;
  FMOD_DSP_RELEASECALLBACK release;
  FMOD_DSP_READCALLBACK read;
  void *userdata;
} FMOD_DSP_DESCRIPTION;

typedef struct FMOD_GUID {
  unsigned int Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} FMOD_GUID;
