// CRC-16 of the block loader: polynomial 0x1021, initial value 0, MSB first,
// no reflection, no final XOR. Run over a whole block as received (CRC high
// byte then low byte at the end) it gives 0 for an intact block.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t SimCrc16(const uint8_t* data, size_t length);
