#pragma once
// An Office Open XML package read whole: the VBA project its relationships
// lead to, and the workbook the main part holds around it, with the notes
// of both and the security scan of the result.

#include <cstdint>
#include <span>

#include "base/options.h"
#include "base/result.h"
#include "container/extract.h"

// The VBA project of an Office Open XML package.
Result<ExtractedProject> extract_ooxml_project(std::span<const uint8_t> bytes, const ContainerLimits& limits);
