// The add-on rows (see addons.h). The order is the player's load order: FLAC, Opus, WMA,
// WavPack, Monkey's Audio, ALAC, MIDI, CD, DSD, HLS, mixer, AAC. A format counts as there
// when FFmpeg has both a demuxer for its container and a decoder for its codec.
#include "platform/audio/addons.h"

#include "platform/audio/ffmpeg_binding.h"

#include <fluidsynth.h>

#include <initializer_list>

namespace tb::audio {
namespace {

bool HasDemuxer(const char* name) {
  return BindFfmpeg() && Av().av_find_input_format(name) != nullptr;
}

bool HasAnyDecoder(std::initializer_list<AVCodecID> ids) {
  if (!BindFfmpeg()) return false;
  for (AVCodecID id : ids) {
    if (Av().avcodec_find_decoder(id)) return true;
  }
  return false;
}

}  // namespace

std::vector<AddonStatus> ProbeAddons() {
  const std::string fluidsynth = fluid_version_str();
  std::vector<AddonStatus> rows = {
      {"FLAC (FFmpeg flac decoder)", HasDemuxer("flac") && HasAnyDecoder({AV_CODEC_ID_FLAC})},
      {"Opus (FFmpeg opus decoder)", HasDemuxer("ogg") && HasAnyDecoder({AV_CODEC_ID_OPUS})},
      {"WMA (FFmpeg wmav1, wmav2, wmapro and wmalossless decoders)",
       HasDemuxer("asf") && HasAnyDecoder({AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAV1,
                                           AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS})},
      {"WavPack (FFmpeg wavpack decoder)", HasDemuxer("wv") && HasAnyDecoder({AV_CODEC_ID_WAVPACK})},
      {"Monkey's Audio (FFmpeg ape decoder)", HasDemuxer("ape") && HasAnyDecoder({AV_CODEC_ID_APE})},
      {"ALAC (FFmpeg alac decoder)", HasDemuxer("mov") && HasAnyDecoder({AV_CODEC_ID_ALAC})},
      {"MIDI (FluidSynth " + fluidsynth + ")", true},
      {"CD audio (libcdio-paranoia)", true},
      {"DSD (FFmpeg dsf and iff demuxers, dsd decoders)",
       (HasDemuxer("dsf") || HasDemuxer("iff")) &&
           HasAnyDecoder({AV_CODEC_ID_DSD_LSBF, AV_CODEC_ID_DSD_MSBF, AV_CODEC_ID_DSD_LSBF_PLANAR,
                          AV_CODEC_ID_DSD_MSBF_PLANAR})},
      {"HLS (FFmpeg hls demuxer)", HasDemuxer("hls")},
      {"Mixer (built into the engine)", true},
      {"AAC and MP4 (FFmpeg aac decoder)",
       HasDemuxer("mov") && HasAnyDecoder({AV_CODEC_ID_AAC})},
  };
  // Why every FFmpeg row failed, when FFmpeg itself is missing.
  if (!BindFfmpeg()) rows.push_back({std::string("FFmpeg (") + FfmpegBindError() + ")", false});
  return rows;
}

}  // namespace tb::audio
