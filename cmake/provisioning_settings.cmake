# Where the program downloads its own ffmpeg and ffprobe, and the SHA-256 each download must have.
# Both are settings of the build, not of the user; they become provisioning_settings.h in the
# generated folder.
include_guard(GLOBAL)

# An HTTPS base under which "{release}/ffmpeg-{platform}.gz" and "{release}/ffprobe-{platform}.gz"
# lie, each one gzip stream of the bare executable.
set(ORVANE_FFMPEG_MIRROR_BASE "https://cdn.npmmirror.com/binaries/ffmpeg-static"
  CACHE STRING "HTTPS base of the static FFmpeg mirror, ending in /binaries/ffmpeg-static")

# Pinned SHA-256 (hex) of each .gz, by release, platform and tool: release b6.1.1's published
# digests (of the .gz exactly as the mirror serves it). A download that does not match is never
# inflated or run: provisioning refuses it.
set(ORVANE_FFMPEG_DIGEST_SETTINGS
  ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_X64_FFMPEG ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_X64_FFPROBE
  ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_ARM64_FFMPEG ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_ARM64_FFPROBE)
# A build folder configured before the digests were pinned holds empty values; they give way.
foreach(digest_var ${ORVANE_FFMPEG_DIGEST_SETTINGS})
  if(DEFINED CACHE{${digest_var}} AND "$CACHE{${digest_var}}" STREQUAL "")
    unset(${digest_var} CACHE)
  endif()
endforeach()
set(ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_X64_FFMPEG
  "bfe8a8fc511530457b528c48d77b5737527b504a3797a9bc4866aeca69c2dffa" CACHE STRING "SHA-256 of b6.1.1/ffmpeg-linux-x64.gz")
set(ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_X64_FFPROBE
  "25d9b6ccb05e3d9de9e04e31e2506d8dd7f9f0418981965ac6df12e8d3afd067" CACHE STRING "SHA-256 of b6.1.1/ffprobe-linux-x64.gz")
set(ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_ARM64_FFMPEG
  "754a678672298bc68156adff58aa7385a592c2b30b1d0ae8750c45c915c4bac0" CACHE STRING "SHA-256 of b6.1.1/ffmpeg-linux-arm64.gz")
set(ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_ARM64_FFPROBE
  "2ab6aba60ee84412dff9188720703376cb4e7aaf7e0b5e43aa8249f2acae5bf8" CACHE STRING "SHA-256 of b6.1.1/ffprobe-linux-arm64.gz")

if(NOT ORVANE_FFMPEG_MIRROR_BASE MATCHES "^https://[^/]+(/.*)?/binaries/ffmpeg-static$")
  message(FATAL_ERROR "ORVANE_FFMPEG_MIRROR_BASE must be an https:// address ending in "
    "/binaries/ffmpeg-static without a trailing slash, not \"${ORVANE_FFMPEG_MIRROR_BASE}\"")
endif()

foreach(digest_var ${ORVANE_FFMPEG_DIGEST_SETTINGS})
  string(TOLOWER "${${digest_var}}" lowered)
  if(NOT lowered MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${digest_var} must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${lowered}" digest_length)
  if(NOT digest_length EQUAL 64)
    message(FATAL_ERROR "${digest_var} must be 64 hexadecimal digits")
  endif()
  set(${digest_var}_LOWER "${lowered}")
endforeach()

# The platform part of the download names, from the architecture the program is built for.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(ORVANE_FFMPEG_PLATFORM "linux-arm64")
else()
  set(ORVANE_FFMPEG_PLATFORM "linux-x64")
endif()

file(CONFIGURE OUTPUT "${ORVANE_GENERATED_DIR}/provisioning_settings.h" CONTENT [=[
// Generated from cmake/provisioning_settings.cmake; do not edit.
#pragma once

#include <string_view>

#include "app/tool_digests.h"

namespace orvane::build {

inline constexpr std::string_view ffmpeg_mirror_base = "@ORVANE_FFMPEG_MIRROR_BASE@";
inline constexpr std::string_view ffmpeg_platform = "@ORVANE_FFMPEG_PLATFORM@";

inline constexpr ToolDigest pinned_tool_digests[] = {
    {"b6.1.1", "linux-x64", "ffmpeg", "@ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_X64_FFMPEG_LOWER@"},
    {"b6.1.1", "linux-x64", "ffprobe", "@ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_X64_FFPROBE_LOWER@"},
    {"b6.1.1", "linux-arm64", "ffmpeg", "@ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_ARM64_FFMPEG_LOWER@"},
    {"b6.1.1", "linux-arm64", "ffprobe", "@ORVANE_FFMPEG_SHA256_B6_1_1_LINUX_ARM64_FFPROBE_LOWER@"},
};

}  // namespace orvane::build
]=] @ONLY)
