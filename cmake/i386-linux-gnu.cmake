# The 32-bit x86 build: the host's gcc with -m32 (Debian's g++-multilib)
# against Debian's i386 multiarch packages. Chosen by CMakeLists.txt when
# DECKENGINE_WORD_SIZE is 32; `bash scripts/setup --32` installs what it
# needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE2 arithmetic, as in the 64-bit build: the same float results (no x87
# excess precision), and the denormal flags the mixer sets through MXCSR.
# Every x86 processor of the last twenty years has it.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# pkg-config answers with the i386 .pc files only, never the host's. The
# development files of libcdio cannot be installed beside the host's (Debian
# does not mark libcdio-dev multiarch), so scripts/setup unpacks the i386
# ones into a folder of their own.
set(DE_I386_OVERLAY /opt/deckengine-i386-dev CACHE PATH
  "Where scripts/setup unpacks i386 development files that cannot be installed beside the host's")
set(ENV{PKG_CONFIG_LIBDIR}
  "${DE_I386_OVERLAY}/usr/lib/i386-linux-gnu/pkgconfig:/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The Java tools that compile (javac, jar) are the host's: byte code does not
# depend on the word size. The JNI headers and libjvm, and the JVM the Java
# tests run in, are the i386 JDK's.
set(DE_I386_JDK /usr/lib/jvm/java-17-openjdk-i386 CACHE PATH "The i386 JDK")
set(JAVA_INCLUDE_PATH ${DE_I386_JDK}/include CACHE PATH "")
set(JAVA_INCLUDE_PATH2 ${DE_I386_JDK}/include/linux CACHE PATH "")
set(JAVA_AWT_INCLUDE_PATH ${DE_I386_JDK}/include CACHE PATH "")
set(JAVA_JVM_LIBRARY ${DE_I386_JDK}/lib/server/libjvm.so CACHE FILEPATH "")
set(JAVA_AWT_LIBRARY ${DE_I386_JDK}/lib/libjawt.so CACHE FILEPATH "")
set(DECKENGINE_TEST_JAVA ${DE_I386_JDK}/bin/java CACHE FILEPATH "The JVM the Java tests run in")

# A kernel without 32-bit support (some virtual machines) cannot start an
# i386 program; tests and the test JVM then run under qemu's user-mode
# emulator. The dynamic loader of libc6:i386 tells which case this is.
execute_process(COMMAND /lib/ld-linux.so.2 --version
  RESULT_VARIABLE DE_I386_NATIVE_RESULT OUTPUT_QUIET ERROR_QUIET)
if(NOT DE_I386_NATIVE_RESULT EQUAL 0)
  find_program(DE_QEMU_I386 qemu-i386)
  if(NOT DE_QEMU_I386)
    message(FATAL_ERROR "This kernel cannot run i386 programs and qemu-i386 is missing: run `bash scripts/setup --32`")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DE_QEMU_I386})
  # HotSpot's compiled code meets safepoints and null checks through faults
  # at exact addresses, which the emulator does not reproduce (the JVM
  # crashes in its polling-page handler): JVMs under it interpret.
  # Tried and crashing the same way with threads at a safepoint: C1 only
  # (TieredStopAtLevel=1), the serial collector, no periodic safepoints.
  # The JDK starts child processes through its i386 helper jspawnhelper,
  # which the kernel refuses: they are forked instead, and the tests start
  # child JVMs behind the emulator (the test JVM is told which, as
  # deckengine.test.emulator, with these options as deckengine.test.jvmOptions).
  set(DE_TEST_JVM_OPTIONS -Xint -Djdk.lang.Process.launchMechanism=FORK)
  # To the host's kernel the emulated JVM is a 64-bit process, so ext4 hands
  # it 64-bit directory cookies, which the i386 JDK's readdir cannot hold
  # (EOVERFLOW: no folder on ext4 can be listed, JUnit cannot delete its
  # temporary folders). tmpfs numbers its entries small: the tests' temporary
  # files go there.
  execute_process(COMMAND stat -f -c %T /dev/shm
    OUTPUT_VARIABLE DE_SHM_TYPE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(DE_SHM_TYPE STREQUAL "tmpfs")
    list(APPEND DE_TEST_JVM_OPTIONS -Djava.io.tmpdir=/dev/shm)
  else()
    message(WARNING "/dev/shm is not a tmpfs: emulated Java tests cannot list the folders they make")
  endif()
endif()
