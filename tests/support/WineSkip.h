// A test's way out where the Windows build is missing, or its failure where it must not be.
#pragma once

#include "testkit/Probe.h"

// For a fixture's SetUp(): a test of the Wine backend is skipped, with the reason, where
// the Windows build was not made; where KELVARN_REQUIRE_WINE is set (scripts/test, CI)
// it fails instead, so that a run that must cover Windows never passes without it.
void SkipWithoutWindowsBuild(ProbeBackend backend);
