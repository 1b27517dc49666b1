# The 32-bit x86 target on an x86_64 Debian machine: multilib compilers
# with -m32 and Debian's i386 JDK (openjdk-17-jdk-headless:i386).
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_Fortran_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SIZEOF_VOID_P 4)
set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-i386 CACHE PATH "The i386 JDK")
set(JAVA_JVM_LIBRARY /usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so CACHE FILEPATH "The i386 server VM")
