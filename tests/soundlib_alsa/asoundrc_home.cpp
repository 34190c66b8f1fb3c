/*
 * Builds asoundrc text and has libasound read it by swapping HOME for the object's lifetime. The
 * PCM helpers only return strings, where "@DIR@" stays literal until the constructor fills in the
 * folder. HOME is process-wide, so nested objects must be destroyed in reverse order.
 */
#include "asoundrc_home.hpp"

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <fstream>

namespace {

std::string replaceAll(std::string text, const std::string &what, const std::string &with) {
  // Searching resumes behind the inserted text, so a `with` containing `what` cannot loop forever.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

AsoundrcHome::AsoundrcHome(const std::string &definitions) {
  if (const char *home = getenv("HOME")) oldHome_ = home;
  // The temporary stream closes here, so the text is written out before libasound reads it.
  std::ofstream(dir_.file(".asoundrc")) << replaceAll(definitions, "@DIR@", dir_.path().string());
  setenv("HOME", dir_.path().c_str(), 1);
  // libasound keeps the configuration it read; make it read ours.
  snd_config_update_free_global();
}

AsoundrcHome::~AsoundrcHome() {
  if (oldHome_)
    setenv("HOME", oldHome_->c_str(), 1);
  else
    unsetenv("HOME");
  // Without this, later opens could still find this object's PCMs in the cached configuration.
  snd_config_update_free_global();
}

std::string filePcm(const std::string &name, const std::string &path) {
  return "pcm." + name + " { type file slave.pcm \"null\" file \"" + path + "\" format \"wav\" hint.description \"" +
         name + "\" }\n";
}

std::string multiPcm(const std::string &name, int channels) {
  std::string text;
  std::string slaves, bindings;
  for (int pair = 0; pair < channels / 2; ++pair) {
    const std::string slave = name + "_pair" + std::to_string(pair);
    // Hidden helpers: only the multi PCM is a card.
    text += "pcm." + slave + " { type file slave.pcm \"null\" file \"@DIR@/" + name + "-" + std::to_string(pair) +
            ".wav\" format \"wav\" hint.show off }\n";
    slaves += " slaves.p" + std::to_string(pair) + " { pcm \"" + slave + "\" channels 2 }";
    // Pair 1's channels 0 and 1 become channels 2 and 3 of the multi PCM.
    for (int c = 0; c < 2; ++c)
      bindings += " bindings." + std::to_string(pair * 2 + c) + " { slave p" + std::to_string(pair) + " channel " +
                  std::to_string(c) + " }";
  }
  return text + "pcm." + name + " { type multi" + slaves + bindings + " hint.description \"" + name + "\" }\n";
}
