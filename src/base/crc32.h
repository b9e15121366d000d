#pragma once
// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final exclusive-or 0xFFFFFFFF. The CRC-32 of no bytes is 0.

#include <cstdint>
#include <span>

uint32_t crc32(std::span<const uint8_t> data);

// Continues a CRC over more data: crc32_update(crc32(a), b) == crc32(a + b).
uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> data);
