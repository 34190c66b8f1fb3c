// The file types the engine can open, as the Java side lists them.
#pragma once

// "mp3|mp2|...|aif", with "|m4a|aac" once the AAC codec plug-in has loaded.
const char *supportedFileTypes();
