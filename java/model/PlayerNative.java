package model;

import java.nio.ByteBuffer;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.util.List;

import com.veltrane.model.pn.BeatEvent;

/**
 * The only door from Java into the audio engine ({@code libdeckengine64.so},
 * {@code libdeckengine.so} on a 32-bit runtime).
 *
 * <p>Every method answers the engine's own code: 1 for success, 0 where
 * nothing was done, negative for failures (-1 not initialised, -2 no deck,
 * -4 bad argument, ...). Results that are values land in the first elements
 * of the direct buffers passed in; each buffer is followed by its element
 * count, which must match what the method writes (or the buffer's capacity
 * must). Buffers must be direct: {@code ByteBuffer.allocateDirect(n)} or a
 * native-order view of one ({@code .order(ByteOrder.nativeOrder()).asIntBuffer()}).
 *
 * <p>Paths come as bytes ({@code byte[]}, passed unchanged) or as a
 * {@code String} (passed as UTF-8). A progress object is any object with a
 * public {@code void setValue(int percent)}; it is called on the calling
 * thread while an analysis runs. A stop buffer is a direct int buffer whose
 * first element the caller sets to 1 to end an analysis early.
 */
public final class PlayerNative {
    private PlayerNative() {
    }

    /** File name of the engine library for this runtime's word size, without "lib" and ".so". */
    public static String libraryName() {
        return "32".equals(System.getProperty("sun.arch.data.model")) ? "deckengine" : "deckengine64";
    }

    /**
     * Loads the engine library from {@code java.library.path}. Call once before
     * any native method; calling again is harmless.
     *
     * @throws UnsatisfiedLinkError naming the library and the search path when it cannot be loaded
     */
    public static synchronized void load() {
        String name = libraryName();
        try {
            System.loadLibrary(name);
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError clear = new UnsatisfiedLinkError(
                    "cannot load the audio engine lib" + name + ".so (java.library.path="
                    + System.getProperty("java.library.path") + "): " + e.getMessage());
            clear.initCause(e);
            throw clear;
        }
    }

    // Engine set-up, clean-up, buffer sizes and debug logging
    public static native long InitPlayer();
    public static native long InitPlayer2(int outputType);
    public static native long InitPlayer3(int outputType, int interpolation, int rateHz);
    public static native long CleanupPlayer();
    public static native long SetBufferSizes(int streamBytes, int blockSamples, int blockCount);
    public static native long SetBufferSizesMS(int streamMs, int factor);
    public static native long ASIOControlPanel();
    public static native long SetDebug(boolean on);

    // Information about the engine and the machine; none of these touches engine state
    public static native String GetVersion();
    public static native String GetSupportedFiles();
    public static native String getUUID();
    public static native String getReg(String key);
    public static native String getRegSubKey(String key, String subKey);

    // Kept for older callers; each answers a fixed code and does nothing
    public static native long SetMemDumpDirectory(String directory);
    public static native int CalcKeyTone(byte[] path);
    public static native long DefineBeatCallback(Object callback);

    // Deck loading and song information
    public static native long Load(int deck, byte[] path, int card, int monitorCard);
    public static native long LoadUnicode(int deck, String path, int card, int monitorCard);
    public static native long Unload(int deck);
    public static native int IsPlaying(int deck);
    public static native long GetLength(int deck, IntBuffer lengthMs, int count);
    public static native long GetChannelHandle(int deck);
    public static native long SetBufferSize(int deck, int size);
    public static native long CalcSongLengthRaw(int deck, IntBuffer lengthBytes, int count);

    // Deck transport, position, scratch and frame search
    public static native long Play(int deck, boolean play);
    public static native long Stop(int deck);
    public static native long GetPosition(int deck, IntBuffer positionMs, int count);
    public static native long SetPosition(int deck, int positionMs);
    public static native long SetReverse(int deck, boolean reverse);
    public static native long SetScratchMode(int deck, boolean scratchMode);
    public static native long FrameSearchForward(int deck, int step);
    public static native long FrameSearchBackward(int deck, int step);
    public static native long SetFrameSearchLength(int deck, int length);

    // Deck tempo, key, speed and loops
    public static native long SetPitch(int deck, float value);
    public static native long SetPitchShifter(int deck, float value);
    public static native long SetTimeStretcher(int deck, int value);
    public static native long SetFrequencyPitch(int deck, int value);
    public static native long SetFrequencyPitchEx(int deck, double value);
    public static native long SetLoop(int deck, boolean loop, boolean jump);
    public static native long SetLoopPoints(int deck, long startMs, long endMs);
    public static native int IsLooping(int deck);

    // Deck effects: equaliser, echo, flanger, filters, normaliser, gain
    public static native long SetEqLow(int deck, int value);
    public static native long SetEqMid(int deck, int value);
    public static native long SetEqHigh(int deck, int value);
    public static native long SetEqBandWidth(int deck, float octaves);
    public static native long SetEcho(int deck, boolean on, double value1, double value2, double value3, double value4);
    public static native long SetFlanger(int deck, boolean on, float dryMix, float wetMix, float depth, float rate);
    public static native long SetCutOff(int deck, int value);
    public static native long SetResonance(int deck, int value);
    public static native long SetHighPassCutOff(int deck, int value);
    public static native long SetHighPassResonance(int deck, int value);
    public static native long EnableLowPass(int deck, boolean enable);
    public static native long EnableHighPass(int deck, boolean enable);
    public static native long EnableNormalizer(boolean enable);
    public static native long SetNormalizer(float fadeTime, float threshold, float maxAmplification);
    public static native long SetNormalizerGain(float gain);
    public static native long SetGain(int deck, int gain);

    // Deck output: pan, volume, mute and automatic gain
    public static native long SetPan(int deck, int pan);
    public static native long SetVolume(int deck, int volume);
    public static native long SetVolumeMonitor(int deck, int volume);
    public static native long GetVolume(int deck, IntBuffer volume, int count);
    public static native long GetVolumeMonitor(int deck, IntBuffer volume, int count);
    public static native long SetMute(int deck, boolean mute);
    public static native long SetMuteMonitor(int deck, boolean mute);
    public static native long AGCenable(int deck, boolean enable);
    public static native long AGCsetAttackDelay(int deck, int attackMs, int delayMs);
    public static native long AGCsetOutputLevel(int deck, float level);

    // Deck meters, live tempo and key
    public static native long GetLevels(int deck, IntBuffer leftRight, int count);
    public static native long GetBPM(int deck, FloatBuffer bpm, int count);
    public static native String GetTone(int deck);

    // Text commands of the form Name(argument,...)
    public static native String Command(String command);

    // Audio CD identification
    public static native long GetCDInfo(byte[] drive, IntBuffer trackCount, int trackCountCount,
            ByteBuffer discId, int discIdCount, ByteBuffer query, int queryCount);

    // Master bus of every output device
    public static native long SetMasterGain(int gain);
    public static native long SetMasterVolume(int volume);
    public static native long SetMasterEq(int band, int value, boolean enable);
    public static native long AddMasterEq(float centreHz, float bandwidthOctaves);
    public static native long SetMasterNormalize(boolean enable, float fadeTime, float threshold, float maxAmplification);
    public static native long GetMasterLevels(IntBuffer leftRight, int count);

    // Sampler slots
    public static native long SetupSampler(int card);
    public static native long LoadSample(int slot, byte[] path);
    public static native long LoadSampleUnicode(int slot, String path);
    public static native long UnloadSample(int slot);
    public static native long PlaySample(int slot, boolean paused);
    public static native long SetSampleVolume(int slot, int volume);
    public static native long SetSamplePosition(int slot, int position);
    public static native long SetSampleMode(int slot, boolean loop);
    public static native long GetSamplePosition(int slot, IntBuffer position, int count);

    // Mix-down recording of the master output
    public static native long MixDownsetup(int firstCard, int secondCard);
    public static native long MixDownopenFile(String path, int type, int bitrate);
    public static native long MixDownstart();
    public static native long MixDownpause();
    public static native long MixDownclose();
    public static native long MixDownsetGain(float firstGain, float secondGain);
    public static native long MixDowngetLevels(IntBuffer leftRight, int count);
    public static native String MixDownqueryFormats();
    public static native String MixDownqueryBitrates();
    public static native String MixDownqueryXMLDescription();

    // Analysis: files kept open under a handle, and song length
    public static native long OpenFileUnicode(String path);
    public static native long CloseFile(long handle);
    public static native long CalcSongLength(byte[] path, IntBuffer lengthMs, int count);
    public static native long CalcSongLengthUnicode(String path, IntBuffer lengthMs, int count);

    // Analysis: silence at start and end
    public static native long CalcSilence(byte[] path, IntBuffer startEndMs, int count,
            float startThreshold, float endThreshold);
    public static native long CalcSilenceUnicode(String path, IntBuffer startEndMs, int count,
            float startThreshold, float endThreshold);
    public static native long CalcSilenceDBUnicode(String path, IntBuffer startEndMs, int count, float thresholdDb);

    // Analysis: tempo and beat events
    public static native long CalcBPM(byte[] path, FloatBuffer bpm, int count, Object progress);
    public static native long CalcBPMUnicode(String path, FloatBuffer bpm, int count, Object progress,
            IntBuffer stop, int mode, List<? super BeatEvent> events);

    // Analysis: ReplayGain loudness
    public static native long CalcReplayGain(byte[] path, FloatBuffer gainDb, int count, Object progress);
    public static native long CalcReplayGainUnicode(String path, FloatBuffer gainDb, int count, Object progress,
            IntBuffer stop);

    // Analysis: key (1..12 C..B major, 13..24 C..B minor, 0 no clear key)
    public static native long CalcKeyUnicode(String path, IntBuffer key, int count, Object progress);

    // Analysis: waveform overview of a file opened with OpenFileUnicode
    public static native long CalcWaveForm(long handle, long startMs, ByteBuffer points, int length, double msPerPoint);

    // Analysis: conversion to WAV or MP3
    public static native long ConvertFile(String source, String destination, Object progress, IntBuffer stop,
            int format, int bitrate);
}
