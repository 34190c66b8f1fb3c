// The argument conventions of the native methods, checked inside a real JVM
// created in this process (with -Xcheck:jni watching every JNI call).
#include "engine/jni/jni_args.hpp"

#include <gtest/gtest.h>
#include <jni.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/jni/java_utf8.hpp"
#include "engine/vt_core.hpp"

namespace {

JNIEnv *g_env = nullptr;

class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    JavaVMOption options[] = {{const_cast<char *>("-Xcheck:jni"), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 1;
    args.options = options;
    JavaVM *vm = nullptr;
    ASSERT_EQ(JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&g_env), &args), JNI_OK);
    // The JVM stays until the process ends: destroying it waits for all of
    // its threads, which gains nothing here.
  }
};

const auto *const g_jvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

jbyteArray byteArray(const std::string &bytes) {
  jbyteArray array = g_env->NewByteArray(static_cast<jsize>(bytes.size()));
  g_env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte *>(bytes.data()));
  return array;
}

// A java.nio view of a direct buffer of `bytes` bytes: "asIntBuffer" or
// "duplicate" (a ByteBuffer).
jobject directBuffer(void *storage, jlong bytes, const char *view) {
  jobject buffer = g_env->NewDirectByteBuffer(storage, bytes);
  jclass byteBuffer = g_env->FindClass("java/nio/ByteBuffer");
  const std::string signature =
      std::string("()Ljava/nio/") + (std::string(view) == "asIntBuffer" ? "IntBuffer;" : "ByteBuffer;");
  jmethodID method = g_env->GetMethodID(byteBuffer, view, signature.c_str());
  jobject result = g_env->CallObjectMethod(buffer, method);
  if (g_env->ExceptionCheck()) g_env->ExceptionDescribe();
  return result;
}

}  // namespace

TEST(JniArgs, ByteArrayPathsAreCopiedWithATerminatingZero) {
  struct Case {
    bool null;
    std::string bytes;
  };
  for (const Case &c : {Case{true, ""}, Case{false, ""}, Case{false, "/music/a.mp3"},
                        Case{false, std::string("/m\xC3\x28/\xFF.wav")}}) {
    jbyteArray array = c.null ? nullptr : byteArray(c.bytes);
    std::unique_ptr<char[]> path = getByteArrayElements(g_env, array);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path.get()), c.bytes) << "bytes pass unchanged, not as text";
    EXPECT_FALSE(g_env->ExceptionCheck());
    if (array) g_env->DeleteLocalRef(array);
  }
}

TEST(JniArgs, NullStringRaisesNullPointerException) {
  {
    JavaStringChars text(g_env, nullptr);
    EXPECT_FALSE(text.ok());
    ASSERT_TRUE(g_env->ExceptionCheck());
    jthrowable thrown = g_env->ExceptionOccurred();
    g_env->ExceptionClear();
    EXPECT_TRUE(g_env->IsInstanceOf(thrown, g_env->FindClass("java/lang/NullPointerException")));
  }
  jstring string = g_env->NewStringUTF("caf\xC3\xA9");
  JavaStringChars text(g_env, string);
  ASSERT_TRUE(text.ok());
  EXPECT_STREQ(text.c_str(), "caf\xC3\xA9");
  EXPECT_FALSE(g_env->ExceptionCheck());
}

// File names are UTF-8 byte strings: a character beyond U+FFFF is one 4-byte
// sequence (the JVM's own form has two 3-byte surrogates), and a U+0000 may
// not cut the name short into another file's name.
TEST(JniArgs, StringsArriveAsStandardUtf8) {
  using namespace std::string_literals;
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {u"", ""},
      {u"/m/caf\u00e9.wav", "/m/caf\xC3\xA9.wav"},
      {u"/m/\U0001F3A7.wav", "/m/\xF0\x9F\x8E\xA7.wav"},
      {u"/m/a.wav\0.flac"s, "/m/a.wav\xEF\xBF\xBD.flac"},
      {u"\0\0"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"/m/\xD800x", "/m/\xEF\xBF\xBDx"},
  };
  for (const Case &c : cases) {
    jstring string = g_env->NewString(reinterpret_cast<const jchar *>(c.units.data()),
                                      static_cast<jsize>(c.units.size()));
    ASSERT_NE(string, nullptr);
    {
      JavaStringChars text(g_env, string);
      ASSERT_TRUE(text.ok());
      EXPECT_EQ(std::string(text.c_str()), c.bytes);
    }
    EXPECT_FALSE(g_env->ExceptionCheck());
    g_env->DeleteLocalRef(string);
  }
}

// Replies (device names among them) reach Java as the characters their UTF-8
// bytes hold; bytes that are not UTF-8 do not pass as something else.
TEST(JniArgs, Utf8TextsBecomeJavaStrings) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"", u""},
      {"0[main]-ALSA,1[\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE \xF0\x9F\x8E\xA7]-ALSA",
       u"0[main]-ALSA,1[\u041A\u0438\u043D\u043E \U0001F3A7]-ALSA"},
      {"e\xCC\x81", u"e\u0301"},
      {"\xC3(", u"\uFFFD("},                  // cut short
      {"\xC0\x80|\xE0\x80\xAF", u"\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
      {"\xF4\x90\x80\x80\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const Case &c : cases) {
    jstring string = newJavaString(g_env, c.bytes);
    ASSERT_NE(string, nullptr);
    const jsize length = g_env->GetStringLength(string);
    std::u16string units(static_cast<size_t>(length), u'\0');
    g_env->GetStringRegion(string, 0, length, reinterpret_cast<jchar *>(units.data()));
    EXPECT_TRUE(units == c.units) << c.bytes;
    EXPECT_FALSE(g_env->ExceptionCheck());
    g_env->DeleteLocalRef(string);
  }
}

TEST(JniArgs, CountOrCapacityRule) {
  alignas(8) unsigned char storage[20] = {};
  jobject twoInts = directBuffer(storage, 8, "asIntBuffer");
  jobject fiveInts = directBuffer(storage, 20, "asIntBuffer");
  jobject twoBytes = directBuffer(storage, 2, "duplicate");
  struct Case {
    jobject buffer;
    jint count;
    bool accepted;
  };
  const Case cases[] = {
      {twoInts, 2, true},   {twoInts, 1, true},   // capacity matches
      {fiveInts, 2, true},  {fiveInts, 1, false},  // only the count can match
      {twoBytes, 7, true},  {nullptr, 2, true},    // a null buffer: the count decides
      {nullptr, 1, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(directBufferCountAccepted(g_env, c.buffer, c.count, 2), c.accepted) << c.count;
  EXPECT_EQ(directBufferAddress<int32_t>(g_env, twoInts), reinterpret_cast<int32_t *>(storage));
  EXPECT_EQ(directBufferAddress<int32_t>(g_env, nullptr), nullptr);
  jclass byteBuffer = g_env->FindClass("java/nio/ByteBuffer");
  jobject heap = g_env->CallStaticObjectMethod(
      byteBuffer, g_env->GetStaticMethodID(byteBuffer, "allocate", "(I)Ljava/nio/ByteBuffer;"), 8);
  ASSERT_FALSE(g_env->ExceptionCheck());
  EXPECT_EQ(directBufferAddress<int32_t>(g_env, heap), nullptr) << "a heap buffer has no address";
  EXPECT_FALSE(g_env->ExceptionCheck());
}

TEST(JniArgs, NothingThrownCrossesTheBoundary) {
  EXPECT_EQ(guardNative<jlong>("ok", [] { return -21; }), -21);
  EXPECT_EQ(guardNative<jlong>("memory", []() -> int { throw std::bad_alloc(); }), -13);
  EXPECT_EQ(guardNative<jlong>("logic", []() -> int { throw std::runtime_error("broken"); }), -5);
  EXPECT_EQ(guardNative<jint>("anything", []() -> int { throw 42; }), -5);
  EXPECT_EQ(guardNativeString("string", []() -> jstring { throw std::runtime_error("broken"); }), nullptr);
}

TEST(JniArgs, GlobalLockIsReleasedWhenTheEngineThrows) {
  auto body = []() -> int {
    NATIVE_GLOBAL_LOCK("Java_model_PlayerNative_Test");
    throw std::runtime_error("inside the engine");
  };
  EXPECT_EQ(guardNative<jlong>("first", body), -5);
  // A lock left held would block the next caller for ever.
  auto next = std::async(std::launch::async, [&] { return guardNative<jlong>("second", body); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(next.get(), -5);
}
