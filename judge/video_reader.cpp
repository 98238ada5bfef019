// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes recorded video with libavformat and libavcodec into frames of the judge.
#include "video_reader.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace judge
{

namespace
{

std::string av_message(int err)
{
	char buf[AV_ERROR_MAX_STRING_SIZE] = {};
	av_strerror(err, buf, sizeof buf);
	return buf;
}

class VideoSource : public FrameSource
{
      public:
	explicit VideoSource(const std::string &path) : path_(path)
	{
		av_log_set_level(AV_LOG_ERROR);
		int err = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
		if (err < 0)
			throw InputError(path + ": neither a frame stream nor a video (" +
			                 av_message(err) + ")");
		if ((err = avformat_find_stream_info(format_, nullptr)) < 0)
			fail("no stream information (" + av_message(err) + ")");
		const AVCodec *codec = nullptr;
		stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
		if (stream_ < 0 || !codec)
			fail("no video stream it can decode");
		AVStream *st = format_->streams[stream_];
		codec_ = avcodec_alloc_context3(codec);
		if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0)
			fail("cannot set up the decoder");
		codec_->thread_count = 1;
		if ((err = avcodec_open2(codec_, codec, nullptr)) < 0)
			fail("cannot open the decoder (" + av_message(err) + ")");
		// Frame numbers from timestamps, so frames a writer left out are shown as repeats.
		AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
		// Ticks per frame: at 25 frames a second and a time base of 1/1000 this is 0.04 / 0.001 =
		// 40. With no usable rate it stays 0, and note_timestamp then finds no gaps.
		if (rate.num > 0 && rate.den > 0)
			frame_period_ = av_q2d(av_inv_q(rate)) / av_q2d(st->time_base);
		// A time base of one frame (as in AVI) must not drift over a long capture.
		if (std::fabs(frame_period_ - std::round(frame_period_)) < 0.01)
			frame_period_ = std::round(frame_period_);
		packet_ = av_packet_alloc();
		decoded_ = av_frame_alloc();
		if (!packet_ || !decoded_)
			fail("out of memory");
	}

	~VideoSource() override
	{
		sws_freeContext(scaler_);
		av_frame_free(&decoded_);
		av_packet_free(&packet_);
		avcodec_free_context(&codec_);
		avformat_close_input(&format_);
	}

	// A decoded frame is held back, unconverted, while gap_ counts down, so last_ is still the
	// picture before the gap: with frame 4 given and frame 7 decoded, 4 comes twice more in place
	// of 5 and 6, then 7.
	bool next(Frame &frame) override
	{
		if (!pending_) {
			if (!decode())
				return false;
			// Stays set until decoded_ is converted, because the next avcodec_receive_frame would
			// overwrite it.
			pending_ = true;
		}
		// Frames the writer left out showed the frame before: give it again first.
		if (gap_ > 0) {
			gap_--;
			frame = last_;
			return true;
		}
		convert(last_);
		pending_ = false;
		frame = last_;
		return true;
	}

      private:
	[[noreturn]] void fail(const std::string &what)
	{
		throw InputError(path_ + ": " + what);
	}

	// The next decoded picture in decoded_; false at the end of the stream.
	bool decode()
	{
		// The decoder is emptied before it is given more: one packet may yield no picture or
		// several, so a new one is read only when the decoder answers EAGAIN.
		for (;;) {
			int err = avcodec_receive_frame(codec_, decoded_);
			if (err == 0) {
				note_timestamp();
				return true;
			}
			if (err == AVERROR_EOF)
				return false;
			if (err != AVERROR(EAGAIN))
				fail("frame " + std::to_string(count_) + ": " + av_message(err));
			if (draining_)
				return false;
			err = av_read_frame(format_, packet_);
			if (err == AVERROR_EOF) {
				draining_ = true;
				// The null packet puts the decoder in draining mode, where it gives up the
				// pictures it still holds and then reports AVERROR_EOF.
				avcodec_send_packet(codec_, nullptr);
				continue;
			}
			if (err < 0)
				fail("frame " + std::to_string(count_) + ": " + av_message(err));
			// An empty packet is a frame the writer left out; to the decoder it would
			// mean the end, so the timestamps alone account for it.
			if (packet_->stream_index == stream_ && packet_->size > 0) {
				err = avcodec_send_packet(codec_, packet_);
				if (err < 0 && err != AVERROR(EAGAIN)) {
					av_packet_unref(packet_);
					fail("frame " + std::to_string(count_) + ": " +
					     av_message(err));
				}
			}
			// Packets of other streams are released here too, since av_read_frame hands over a
			// reference each time.
			av_packet_unref(packet_);
		}
	}

	// Rounds the timestamp to a frame number: with a period of 40, timestamp 281 is frame 7. The
	// first frame makes no gap, wherever its timestamps start, and a number at or behind the
	// expected one adds none either. gap_ is 0 on entry, as next decodes again only after the last
	// gap is used up.
	void note_timestamp()
	{
		std::int64_t ts = decoded_->best_effort_timestamp;
		if (ts != AV_NOPTS_VALUE && frame_period_ > 0) {
			long n = std::lround(static_cast<double>(ts) / frame_period_);
			if (count_ > 0 && n > next_number_)
				gap_ = n - next_number_;
			next_number_ = n + 1;
		}
		count_++;
	}

	void convert(Frame &f)
	{
		const int w = decoded_->width, h = decoded_->height;
		f.width = w;
		f.height = h;
		f.bits = { 8, 8, 8 };
		// Rows are packed at 3 bytes a pixel with no padding. The cast comes first so the product
		// is not computed in int.
		f.rgb.resize(static_cast<std::size_t>(w) * h * 3);
		std::uint8_t *o = f.rgb.data();
		const AVPixelFormat fmt = static_cast<AVPixelFormat>(decoded_->format);
		if (fmt == AV_PIX_FMT_PAL8) {
			// data[1] holds the palette as native 32-bit words with alpha in the top byte, so
			// shifts find the components on either byte order.
			const std::uint32_t *pal =
			    reinterpret_cast<const std::uint32_t *>(decoded_->data[1]);
			for (int y = 0; y < h; y++) {
				// linesize can be larger than the row it holds, so rows are found by stride and
				// not by width.
				const std::uint8_t *row =
				    decoded_->data[0] + y * decoded_->linesize[0];
				for (int x = 0; x < w; x++, o += 3) {
					std::uint32_t c = pal[row[x]];
					o[0] = static_cast<std::uint8_t>(c >> 16);
					o[1] = static_cast<std::uint8_t>(c >> 8);
					o[2] = static_cast<std::uint8_t>(c);
				}
			}
			return;
		}
		if (fmt == AV_PIX_FMT_RGB565LE || fmt == AV_PIX_FMT_RGB555LE) {
			const bool six = fmt == AV_PIX_FMT_RGB565LE;
			f.bits = { 5, six ? 6 : 5, 5 };
			for (int y = 0; y < h; y++) {
				const std::uint8_t *row =
				    decoded_->data[0] + y * decoded_->linesize[0];
				for (int x = 0; x < w; x++, o += 3)
					unpack_rgb16(row + 2 * x, six, o);
			}
			return;
		}
		// Source and target have the same size, so this only changes the pixel format. The context
		// is reused while size and format stay the same and replaced when either changes.
		scaler_ = sws_getCachedContext(scaler_, w, h, fmt, w, h, AV_PIX_FMT_RGB24,
		                               SWS_POINT, nullptr, nullptr, nullptr);
		if (!scaler_)
			fail(std::string("cannot convert pixel format ") +
			     (av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?"));
		std::uint8_t *dst[4] = { o, nullptr, nullptr, nullptr };
		int dst_stride[4] = { w * 3, 0, 0, 0 };
		sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, h, dst, dst_stride);
	}

	std::string path_;
	AVFormatContext *format_ = nullptr;
	AVCodecContext *codec_ = nullptr;
	AVPacket *packet_ = nullptr;
	AVFrame *decoded_ = nullptr;
	SwsContext *scaler_ = nullptr;
	int stream_ = -1;
	double frame_period_ = 0; // in stream time-base units
	long count_ = 0;
	long next_number_ = 0;
	long gap_ = 0;
	bool pending_ = false; // decoded_ holds a frame not yet given
	bool draining_ = false;
	Frame last_;
};

} // namespace

std::unique_ptr<FrameSource> open_video(const std::string &path)
{
	return std::make_unique<VideoSource>(path);
}

} // namespace judge
