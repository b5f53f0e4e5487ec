// The HiRes treatment: a video's audio replaced by a lossless FLAC track at a high sample rate,
// beside the copied video stream, in a Matroska file written new or in place of the source.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/exclusive_file.h"
#include "platform/files/file_identity.h"
#include "platform/text/os_error.h"
#include "video/ffprobe_records.h"
#include "video/tool_run.h"
#include "video/packet_probe.h"
#include "video/tool_choice.h"
#include "video/video_error.h"

namespace orvane::video {

// The whole job. Writes `output`, or replaces `video` itself when `overwrite` is set, and
// completes with the path written, exactly as it was passed in. With `authorized_folder`, the
// folder written into must be that one (see OutputFolder); the job works inside it by handle.
// Every run of the job, probes included, runs one of `tools`.
VideoResult<std::string> render_hires_audio(const MediaTools& tools, std::string video, std::string output,
                                            bool overwrite, bool force_upsample,
                                            std::optional<platform::FileIdentity> authorized_folder = std::nullopt);
// The same with the tools chosen for this job alone.
VideoResult<std::string> render_hires_audio(std::string video, std::string output, bool overwrite,
                                            bool force_upsample,
                                            std::optional<platform::FileIdentity> authorized_folder = std::nullopt);

// FFmpeg writes a display rotation into Matroska from 7 on; an earlier one would leave a rotated
// source's copied picture on its side, so the job refuses it (`degrees` none: upright).
VideoResult<void> check_hires_rotation(std::optional<double> degrees, std::uint32_t ffmpeg_major);

// Only Matroska keeps FLAC: the final component's extension, trimmed and lower-cased, must be "mkv".
VideoResult<void> validate_hires_output_extension(const std::string& path);

// The sample rate of the video's first audio stream; 48000 when it cannot be read (no audio
// stream included). Fails only when ffprobe cannot be found or run, or its output is not the record.
VideoResult<std::uint32_t> probe_audio_sample_rate(const MediaTools& tools, const std::string& video);

// A probed sample_rate text as a rate: an optional "+", then decimal digits only, at most
// 4294967295; anything else (a blank, a sign "-", a decimal point, too large) is none.
std::optional<std::uint32_t> read_sample_rate(std::string_view text);

// The source rate from the probe's record: the first stream's sample_rate, 48000 when the list is
// absent or empty or that text does not read.
std::uint32_t source_sample_rate(const AudioProbeOutput& probe);

// 96 kHz below 48 kHz or when forced, the source's rate from 96 kHz up, 48 kHz in between.
std::uint32_t target_sample_rate(std::uint32_t source_rate, bool force_upsample);

// The extension that the temporary output takes: the final path's as written, or "mp4" when it
// has none that is more than white space.
std::string hires_output_extension(const std::string& final_path);

// The audio stream FFmpeg takes for an output without a stream map (the most channels, a
// "default" one first, the first of equals); none when it would take none.
const StreamEntry* hires_audio_stream(const PacketListing& source);

// Where the FLAC track must start in the mux, in seconds: the hires_audio_stream's start as the
// mux counts the source (which it reads for its first video stream alone). The FLAC file itself
// keeps no start time, so without this the sound would start at 0. 0 when the source has
// no audio or video start to go by.
double hires_audio_offset(const PacketListing& source);

// hires_audio_offset of the video, read by ffprobe.
VideoResult<double> probe_hires_audio_offset(const MediaTools& tools, const std::string& video);

// What the job reads of its source before the runs, from one ffprobe run, all of the
// hires_audio_stream: its rate (read as probe_audio_sample_rate reads a rate), the FLAC track's
// offset, and the stream's index.
struct HiresSourceFacts {
    std::uint32_t source_rate = 0;
    double audio_offset = 0;
    std::optional<int> stream_index;
};
HiresSourceFacts hires_source_facts(const PacketListing& starts);
VideoResult<HiresSourceFacts> probe_hires_source(const MediaTools& tools, const std::string& video);

// The finished file's check: ffprobe lists its first video packet and nothing more. A source whose
// video stream holds no picture (a file cut short after its header) muxes without a fault into a
// file with none, which nothing can play.
std::vector<std::string> hires_picture_check_arguments(const std::string& temp_output);
// Whether such an answer lists a packet.
bool lists_a_packet(std::string_view ffprobe_answer);

// FFmpeg's arguments for the two runs, as plain data.
// The encode maps the stream `stream_index` ("0:a:0" when there is none, which FFmpeg refuses).
std::vector<std::string> flac_encode_arguments(const std::string& video, std::uint32_t target_rate,
                                               const std::string& temp_flac, std::optional<int> stream_index);
std::vector<std::string> hires_mux_arguments(const std::string& video, const std::string& temp_flac,
                                             const std::string& temp_output, double audio_offset);

// The steps of the job that act on the outside once the checks have passed. The job takes them
// as values so that a test can make the mux or the final move fail.
struct HiresJobSteps {
    std::function<VideoResult<void>(const std::string& executable, const std::vector<std::string>& arguments,
                                    const std::vector<ToolFile>& files)>
        run_ffmpeg;
    // The moves name files inside the held folder of the final path.
    using Move = std::function<std::expected<void, platform::OsError>(const platform::FolderHandle& folder,
                                                                      const std::string& from, const std::string& to)>;
    // In place: moves the finished file over the source in one step.
    Move replace_source;
    // New file: moves the finished file onto a name that must still be free.
    Move move_to_new_name;
};

HiresJobSteps default_hires_job_steps();

VideoResult<std::string> render_hires_audio_with(const MediaTools& tools, std::string video, std::string output,
                                                 bool overwrite, bool force_upsample, const HiresJobSteps& steps,
                                                 std::optional<platform::FileIdentity> authorized_folder = std::nullopt);
// The same with the tools chosen for this job alone.
VideoResult<std::string> render_hires_audio_with(std::string video, std::string output, bool overwrite,
                                                 bool force_upsample, const HiresJobSteps& steps,
                                                 std::optional<platform::FileIdentity> authorized_folder = std::nullopt);

}  // namespace orvane::video
