#include <tovrin/tovrin.h>
#include <macos/loader.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
TEST(Tovrin, Loads) { EXPECT_NE(macos_dlopen("@rpath/Tovrin.dylib", RTLD_LAZY), nullptr) << dlerror(); }
