/*
 * Translates a result code into a fixed English sentence through a single switch, with a general
 * answer for values it does not list. It keeps no state and allocates nothing.
 */
#include "fmod.hpp"

// The returned pointer refers to a string literal: it stays valid for the life of the loaded
// library, and the caller must neither free nor modify it. C linkage keeps the exported name
// unmangled, so C callers can link to it. The answer is never null, so it can go straight into a
// log line.
extern "C" const char *FMOD_ErrorString(FMOD_RESULT result) {
  // There is no default label, which lets a compiler with switch warnings enabled report an
  // enumerator that has no message.
  switch (result) {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_ALREADYLOCKED: return "Tried to call lock a second time before unlock was called.";
    case FMOD_ERR_BADCOMMAND: return "Tried to call a function on a data type that does not allow this type of functionality.";
    case FMOD_ERR_CDDA_DRIVERS: return "Neither NTSCSI nor ASPI could be initialised.";
    case FMOD_ERR_CDDA_INIT: return "An error occurred while initialising the CDDA subsystem.";
    // This text does not mention CDs, unlike its neighbours, so a log should carry the numeric
    // code as well.
    case FMOD_ERR_CDDA_INVALID_DEVICE: return "Couldn't find the specified device.";
    case FMOD_ERR_CDDA_NOAUDIO: return "No audio tracks on the specified disc.";
    case FMOD_ERR_CDDA_NODEVICES: return "No CD/DVD devices were found.";
    case FMOD_ERR_CDDA_NODISC: return "No disc present in the specified drive.";
    case FMOD_ERR_CDDA_READ: return "A CDDA read error occurred.";
    case FMOD_ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel.";
    case FMOD_ERR_CHANNEL_STOLEN: return "The specified channel has been reused to play another sound.";
    // FMOD_ERR_DSP_NOTFOUND below opens with the same words; only the second sentence tells a
    // possible cycle from a missing unit.
    case FMOD_ERR_DSP_CONNECTION: return "DSP connection error. Connection possibly caused a cyclic dependency.";
    case FMOD_ERR_DSP_FORMAT: return "DSP format error. A DSP unit may have attempted to connect to this network with the wrong format.";
    case FMOD_ERR_DSP_NOTFOUND: return "DSP connection error. Couldn't find the DSP unit specified.";
    case FMOD_ERR_DSP_RUNNING: return "DSP error. Cannot perform this operation while the network is in the middle of running.";
    case FMOD_ERR_FILE_BAD: return "Error loading file.";
    case FMOD_ERR_FILE_COULDNOTSEEK: return "Couldn't perform seek operation.";
    case FMOD_ERR_FILE_EOF: return "End of file unexpectedly reached while trying to read essential data (truncated data?).";
    case FMOD_ERR_FILE_NOTFOUND: return "File not found.";
    case FMOD_ERR_FILE_UNWANTED: return "Unwanted file access occured.";
    // Concerns the sound data, whereas FMOD_ERR_OUTPUT_FORMAT describes the capabilities of the
    // output device and FMOD_ERR_VERSION a file format's version number.
    case FMOD_ERR_FORMAT: return "Unsupported file or audio format.";
    case FMOD_ERR_INITIALIZATION: return "Sound library was not initialized correctly to support this function.";
    // The opposite of FMOD_ERR_UNINITIALIZED: here the call came too late, there a required call
    // had not been made.
    case FMOD_ERR_INITIALIZED: return "Cannot call this command after System::init.";
    case FMOD_ERR_INTERNAL: return "An error occured that wasn't supposed to. Please report it.";
    case FMOD_ERR_INVALID_HANDLE: return "An invalid object handle was used.";
    case FMOD_ERR_INVALID_PARAM: return "An invalid parameter was passed to this function.";
    case FMOD_ERR_INVALID_POSITION: return "An invalid seek position was passed to this function.";
    case FMOD_ERR_INVALID_SPEAKER: return "An invalid speaker was passed to this function based on the current speaker mode.";
    case FMOD_ERR_MEMORY: return "Not enough memory or resources.";
    case FMOD_ERR_NEEDSSOFTWARE: return "Tried to use a feature that requires the software engine.";
    case FMOD_ERR_NOTREADY: return "Operation could not be performed because specified sound is not ready.";
    case FMOD_ERR_OUTPUT_ALLOCATED: return "Error initializing output device, but more specifically, the output device is already in use and cannot be reused.";
    case FMOD_ERR_OUTPUT_CREATEBUFFER: return "Error creating hardware sound buffer.";
    case FMOD_ERR_OUTPUT_DRIVERCALL: return "A call to a standard soundcard driver failed, which could possibly mean a bug in the driver or resources were missing or exhausted.";
    case FMOD_ERR_OUTPUT_ENUMERATION: return "Error enumerating the available driver list. List may be inconsistent due to a recent device addition or removal.";
    case FMOD_ERR_OUTPUT_FORMAT: return "Soundcard does not support the minimum features needed for this soundsystem (16bit stereo output).";
    case FMOD_ERR_OUTPUT_INIT: return "Error initializing output device.";
    case FMOD_ERR_PLUGIN: return "An unspecified error has been returned from a 3rd party plugin.";
    case FMOD_ERR_PLUGIN_MISSING: return "A requested output, dsp unit type or codec was not available.";
    case FMOD_ERR_PLUGIN_RESOURCE: return "A resource that the plugin requires cannot be found.";
    case FMOD_ERR_SUBSOUNDS: return "The error occured because the sound referenced contains subsounds.";
    case FMOD_ERR_TAGNOTFOUND: return "The specified tag could not be found or there are no tags.";
    case FMOD_ERR_TOOMANYCHANNELS: return "The sound created exceeds the allowable input channel count.";
    // Refers to the library as a whole, while FMOD_ERR_UNSUPPORTED refers to the object the
    // command was issued on.
    case FMOD_ERR_UNIMPLEMENTED: return "Something in the library hasn't been implemented yet.";
    case FMOD_ERR_UNINITIALIZED: return "This command failed because System::init or System::setDriver was not called.";
    case FMOD_ERR_UNSUPPORTED: return "A command issued was not supported by this object.";
    case FMOD_ERR_VERSION: return "The version number of this file format is not supported.";
  }
  // Reached by any value without a case above, such as an integer cast to FMOD_RESULT, so every
  // path returns text.
  return "Unknown error.";
}
