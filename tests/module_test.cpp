// SPDX-License-Identifier: MIT
// The library as a caller that loads it at run time sees it: found by name,
// both functions resolved by name, a conversion each way, and unloaded again.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "lumiqar.h"

namespace {

using Converter = std::int32_t(LUMIQAR_CALL *)(void *, std::uint32_t *, const void *, std::uint32_t);

TEST(Module, LoadsConvertsAndUnloads)
{
    for (int cycle = 0; cycle < 3; ++cycle) {
        void *module = dlopen(LUMIQAR_MODULE_NAME, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto encode = reinterpret_cast<Converter>(dlsym(module, "EncodePEMBlock"));
        auto decode = reinterpret_cast<Converter>(dlsym(module, "DecodePEMBlock"));
        ASSERT_NE(encode, nullptr);
        ASSERT_NE(decode, nullptr);
        // Internal routines are not reachable.
        EXPECT_EQ(dlsym(module, "EncodeGroup"), nullptr);
        EXPECT_EQ(dlsym(module, "DecodeFinalGroup"), nullptr);

        char text[8];
        std::uint32_t len = 0;
        EXPECT_EQ(encode(text, &len, "fooba", 5), StatusOk);
        EXPECT_EQ(std::string(text, len), "Zm9vYmE=");
        unsigned char bytes[6];
        EXPECT_EQ(decode(bytes, &len, "Zm9vYmE=", 8), StatusOk);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), len), "fooba");
        EXPECT_EQ(decode(bytes, &len, "Zm9vYm\n=", 8), StatusBadEncoding);

        EXPECT_EQ(dlclose(module), 0) << dlerror();
    }
}

} // namespace
