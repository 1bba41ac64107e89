#pragma once

namespace cmd::internal {

// Builds the table of switchable profilers (memory, CPU, block), each off.
// Start-up, before any command runs; the table is only read afterwards and
// later calls do nothing.
void InitProfiles();

}  // namespace cmd::internal
