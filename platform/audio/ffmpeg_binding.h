#pragma once
// FFmpeg bound at run time, on its first use. Its four libraries bring some fifty others with
// them (every codec's own), which would otherwise all be loaded and relocated before main():
// a start that plays MIDI first, or only shows the window, no longer waits for them. Types,
// constants and inline helpers come from FFmpeg's own headers; every call that is not inline
// goes through Av(), after BindFfmpeg() said yes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// Every entry point the player calls, each found in whichever of the four libraries holds it.
#define TB_FFMPEG_ENTRY_POINTS(X)                                                          \
  X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_default)      \
  X(av_channel_layout_uninit) X(av_dict_copy) X(av_dict_free) X(av_dict_get) X(av_dict_set) \
  X(av_free) X(av_freep) X(av_malloc) X(av_rescale) X(av_rescale_q)                         \
  X(av_get_packed_sample_fmt) X(av_sample_fmt_is_planar)                                    \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)       \
  X(av_frame_unref)                                                                         \
  X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)      \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref)           \
  X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_encoder_by_name)         \
  X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)                         \
  X(avcodec_parameters_from_context) X(avcodec_parameters_to_context)                       \
  X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame)                  \
  X(avcodec_send_packet)                                                                    \
  X(av_find_best_stream) X(av_find_input_format) X(av_guess_format)                         \
  X(av_interleaved_write_frame) X(av_read_frame) X(av_seek_frame) X(av_write_trailer)       \
  X(avformat_alloc_context) X(avformat_alloc_output_context2) X(avformat_close_input)       \
  X(avformat_find_stream_info) X(avformat_free_context) X(avformat_new_stream)              \
  X(avformat_open_input) X(avformat_seek_file) X(avformat_write_header)                     \
  X(avio_alloc_context) X(avio_context_free) X(avio_flush) X(avio_open2)

namespace tb::audio {

// One slot per entry point, of the type FFmpeg's header declares it with.
struct FfmpegApi {
#define TB_FFMPEG_SLOT(name) decltype(&::name) name;
  TB_FFMPEG_ENTRY_POINTS(TB_FFMPEG_SLOT)
#undef TB_FFMPEG_SLOT
};

// Loads and binds the libraries once, whichever thread asks first; a caller that comes while
// another thread binds waits for it. True when every entry point is there; a failure is kept,
// with the loader's reason in FfmpegBindError().
bool BindFfmpeg();
const char* FfmpegBindError();

// Starts the binding on a thread of its own, so the first file opened later does not wait for
// it; does nothing once bound or started.
void BindFfmpegInBackground();

// The bound entry points; valid only once BindFfmpeg() returned true.
const FfmpegApi& Av();

}  // namespace tb::audio
