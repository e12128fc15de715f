/*
 * Synthesizes a background music loop by building an ffmpeg filter graph and running ffmpeg to
 * write 16-bit PCM WAV. The style sets the tempo and the layers: a chord pad and an arpeggio
 * always, a kick for every style but Ambient, and a hi-hat only for Brillante. generate_music
 * renders into a .part.wav file beside the output and renames it into place. obtain_music wraps
 * that in a per-path mutex from lock_for, so later callers for the same path reuse a finished
 * file.
 */
#include "lumivane/media/music.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lumivane/core/log.h"
#include "lumivane/media/tool_runner.h"

namespace lumivane::media {
namespace {

using Chord = std::array<double, 4>;

// Four voices per chord, as sine frequencies in hertz; voice 0 is mixed louder than the others in
// the pad.
constexpr Chord kAMinor = {110, 220, 261.63, 329.63};
constexpr Chord kF = {87.31, 174.61, 220, 261.63};
constexpr Chord kC = {130.81, 261.63, 329.63, 392};
constexpr Chord kG = {98, 196, 246.94, 293.66};

std::array<Chord, 4> chord_cycle(MusicStyle style) {
  if (style == MusicStyle::Brillante) return {kC, kG, kAMinor, kF};
  return {kAMinor, kF, kC, kG};
}

// Which of the four notes sounds in this half beat: the bass, the third voice, the fourth, the second.
std::string note_selector(const Chord& chord, double half_beat) {
  // Stores the step floor(t / half_beat) mod 4 in variable 1 with st() and reads it back with
  // ld(). The bass is raised two octaves (x4) and the other voices one (x2), so kAMinor plays 440,
  // 523.26, 659.26, then 440 Hz.
  return fmt::format(
      "if(eq(st(1,mod(floor(t/{:.5f}),4)),0),{:.2f},if(eq(ld(1),1),{:.2f},if(eq(ld(1),2),{:.2f},"
      "{:.2f})))",
      half_beat, 4 * chord[0], 2 * chord[2], 2 * chord[3], 2 * chord[1]);
}

std::filesystem::path part_path_of(const std::filesystem::path& output) {
  std::filesystem::path part = output;
  part.replace_extension(".part.wav");
  return part;
}

bool regular_file_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

// The map holds weak references, so a mutex lives while some caller holds it, and a fresh one is
// made after all holders let go. Keys are lexically normalized, so "a/./b.wav" and "a/b.wav" share
// one mutex.
std::shared_ptr<std::mutex> lock_for(const std::filesystem::path& output) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> hold(guard);
  auto& slot = locks[output.lexically_normal().string()];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

}  // namespace

std::optional<MusicStyle> music_style_from_name(std::string_view name) {
  for (MusicStyle style : {MusicStyle::Ambient, MusicStyle::Pulso, MusicStyle::Brillante}) {
    if (music_style_name(style) == name) return style;
  }
  return std::nullopt;
}

std::string_view music_style_name(MusicStyle style) {
  switch (style) {
    case MusicStyle::Ambient:
      return "ambient";
    case MusicStyle::Pulso:
      return "pulso";
    case MusicStyle::Brillante:
      return "brillante";
  }
  return "ambient";
}

std::uint32_t music_style_bpm(MusicStyle style) {
  switch (style) {
    case MusicStyle::Ambient:
      return 72;
    case MusicStyle::Pulso:
      return 100;
    case MusicStyle::Brillante:
      return 112;
  }
  return 72;
}

std::string music_file_name(MusicStyle style, std::uint32_t seconds) {
  return fmt::format("{}-v2-{}s.wav", music_style_name(style), seconds);
}

std::string music_graph(MusicStyle style, std::uint32_t seconds) {
  // For Pulso (100 bpm): beat 0.6 s, bar 4.8 s, segment 5.2 s and half 0.3 s. The extra 0.4 s
  // holds each segment's fade-out, which starts at bar.
  const double beat = 60.0 / music_style_bpm(style);
  const double bar = 8 * beat;
  const double segment = bar + 0.4;
  const double half = 0.5 * beat;
  const auto chords = chord_cycle(style);

  std::vector<std::string> chains;
  for (std::size_t k = 0; k < chords.size(); ++k) {
    std::string inputs;
    for (std::size_t v = 0; v < 4; ++v) {
      chains.push_back(fmt::format("sine=f={}:sample_rate=48000:duration={:.3f},volume={}[c{}v{}]",
                                   chords[k][v], segment, v == 0 ? 0.34 : 0.2, k, v));
      inputs += fmt::format("[c{}v{}]", k, v);
    }
    chains.push_back(
        fmt::format("{}amix=inputs=4:normalize=0,afade=t=in:d=0.35,afade=t=out:st={:.3f}:d=0.4,"
                    "atrim=duration={:.3f},asetpts=PTS-STARTPTS[c{}]",
                    inputs, bar, segment, k));
  }
  // aloop repeats the first 2000000 samples, about 41.7 s at 48 kHz. That is more than the slowest
  // cycle, Ambient's 4 x 7.07 s ≈ 28.3 s. atrim then cuts the result to the requested length.
  chains.push_back(
      fmt::format("[c0][c1][c2][c3]concat=n=4:v=0:a=1,volume=4,tremolo=f=0.35:d=0.35,lowpass=f=2600,"
                  "aloop=loop=-1:size=2000000,atrim=duration={},asetpts=PTS-STARTPTS[pad]",
                  seconds));
  // Picks the chord from the time within a 4-bar cycle (variable 0) and the note every half beat;
  // exp(-7 * mod(t, half)) restarts a decay at each note.
  chains.push_back(
      fmt::format("aevalsrc='0.24*sin(2*PI*t*if(lt(st(0,mod(t,{:.5f})),{:.5f}),{},if(lt(ld(0),{:.5f}),{},if("
                  "lt(ld(0),{:.5f}),"
                  "{},{}))))*exp(-7*mod(t,{:.5f}))':s=48000:d={},lowpass=f=3500[arp]",
                  4 * bar, bar, note_selector(chords[0], half), 2 * bar, note_selector(chords[1], half),
                  3 * bar, note_selector(chords[2], half), note_selector(chords[3], half), half, seconds));
  const std::string beat_text = fmt::format("{:.5f}", beat);
  std::string labels = "[pad][arp]";
  int layers = 2;
  // Each beat, the kick's pitch falls from 138 Hz toward 48 Hz. layers ends at 2 for Ambient, 3
  // for Pulso and 4 for Brillante, and it must match amix's input count.
  if (style != MusicStyle::Ambient) {
    chains.push_back(
        fmt::format("aevalsrc='0.55*sin(2*PI*(48+90*exp(-26*mod(t,{0})))*mod(t,{0}))*exp(-7*mod(t,{0}))':s="
                    "48000:d={1}[kick]",
                    beat_text, seconds));
    labels += "[kick]";
    ++layers;
  }
  // Shifting t by half a beat puts each hi-hat burst between the kicks.
  if (style == MusicStyle::Brillante) {
    chains.push_back(fmt::format(
        "aevalsrc='0.10*(random(0)*2-1)*exp(-60*mod(t+{0}/2,{0}))':s=48000:d={1},highpass=f=6000[hat]",
        beat_text, seconds));
    labels += "[hat]";
    ++layers;
  }
  // The signed cast keeps the fade-out start from wrapping round when seconds is below 3.
  chains.push_back(
      fmt::format("{}amix=inputs={}:normalize=0,aecho=0.8:0.6:70|130:0.25|0.15,"
                  "aformat=channel_layouts=stereo,alimiter=limit=0.8,afade=t=in:d=2,"
                  "afade=t=out:st={}:d=3[out]",
                  labels, layers, static_cast<std::int64_t>(seconds) - 3));
  std::string graph;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (i > 0) graph += ';';
    graph += chains[i];
  }
  return graph;
}

bool generate_music(const std::filesystem::path& ffmpeg, MusicStyle style, std::uint32_t seconds,
                    const std::filesystem::path& output) {
  const std::filesystem::path part = part_path_of(output);
  const std::vector<std::string> args = {"-y",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-nostdin",
                                         "-filter_complex",
                                         music_graph(style, seconds),
                                         "-map",
                                         "[out]",
                                         "-t",
                                         std::to_string(seconds),
                                         "-c:a",
                                         "pcm_s16le",
                                         part.string()};
  auto ran = run_tool(ffmpeg, args, "ffmpeg", std::nullopt);
  std::error_code ignored;
  // A run that reports success but leaves no part file also fails, though only tool errors are
  // logged.
  if (!ran || !regular_file_at(part)) {
    if (!ran)
      LV_LOG_ERROR("lumivane_media::music", "music synthesis failed", {"error", ran.error().display()});
    std::filesystem::remove(part, ignored);
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(part, output, renamed);
  if (renamed) {
    LV_LOG_ERROR("lumivane_media::music", "music synthesis failed", {"error", renamed.message()});
    std::filesystem::remove(part, ignored);
    return false;
  }
  return regular_file_at(output);
}

bool obtain_music(const std::filesystem::path& ffmpeg, MusicStyle style, std::uint32_t seconds,
                  const std::filesystem::path& output) {
  // The lock is held across both the check and the render, so a concurrent caller waits and then
  // finds the finished file.
  const auto lock = lock_for(output);
  std::lock_guard<std::mutex> hold(*lock);
  if (regular_file_at(output)) return true;
  return generate_music(ffmpeg, style, seconds, output);
}

}  // namespace lumivane::media
