// Reads structured values from a fuzzer's byte stream. Past the end every read
// yields zeros, so each input decodes to something: the fuzzer never wastes an
// execution on a rejected input.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint16_t u16()
    {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }

    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }

    float rawFloat()
    {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    double rawDouble()
    {
        const uint64_t bits = u32() | (static_cast<uint64_t>(u32()) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Any float, but with the values that break arithmetic (NaN, infinities,
    // denormals, the extremes) and the usual audio values much more likely
    // than raw bit patterns alone would make them.
    float anyFloat()
    {
        switch (byte() & 3) {
        case 0:
            return specialFloat(byte());
        case 1:
            return rawFloat();
        case 2:
            return static_cast<float>(static_cast<int8_t>(byte()));
        default:
            return static_cast<float>(static_cast<int16_t>(u16())) * 0.01f;
        }
    }

    static float specialFloat(uint8_t index)
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float table[] = {
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            inf,
            -inf,
            0.0f,
            -0.0f,
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min(),
            FLT_MIN,
            FLT_MAX,
            -FLT_MAX,
            1e-30f,
            1e30f,
            1.0f,
            -1.0f,
            0.5f,
            std::nextafter(0.5f, 0.0f),
            10.0f,
            std::nextafter(10.0f, 20.0f),
            0.7f,
            0.001f,
            440.0f,
            20000.0f,
            22050.0f,
            44100.0f,
            48000.0f,
            96000.0f,
            192000.0f,
            1.0e6f,
            1e-6f,
            0.1f,
            -440.0f,
        };
        return table[index % (sizeof table / sizeof table[0])];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
