/*
 * Encodes interleaved 16-bit samples into one Ogg Vorbis stream held in memory, and makes
 * sine-tone samples to feed it. Encode sets up libvorbis for variable bitrate, adds analysis and
 * block state and an Ogg stream with the given serial, and writes the three header packets onto
 * their own pages. It then feeds the samples in pieces of at most 1024 frames and moves each
 * finished packet onto pages, stopping once the end-of-stream page has been appended. Tone's
 * output has the interleaved layout that Encode expects.
 */
#include "oggenc/OggEncode.h"

// The encoder's names carry the prefix its archives were renamed with (see
// CMakeLists.txt); the headers then declare the renamed functions.
#define vorbis_info_init kilnenc_vorbis_info_init
#define vorbis_info_clear kilnenc_vorbis_info_clear
#define vorbis_encode_init_vbr kilnenc_vorbis_encode_init_vbr
#define vorbis_comment_init kilnenc_vorbis_comment_init
#define vorbis_comment_clear kilnenc_vorbis_comment_clear
#define vorbis_analysis_init kilnenc_vorbis_analysis_init
#define vorbis_block_init kilnenc_vorbis_block_init
#define vorbis_block_clear kilnenc_vorbis_block_clear
#define vorbis_dsp_clear kilnenc_vorbis_dsp_clear
#define vorbis_analysis_headerout kilnenc_vorbis_analysis_headerout
#define vorbis_analysis_buffer kilnenc_vorbis_analysis_buffer
#define vorbis_analysis_wrote kilnenc_vorbis_analysis_wrote
#define vorbis_analysis_blockout kilnenc_vorbis_analysis_blockout
#define vorbis_analysis kilnenc_vorbis_analysis
#define vorbis_bitrate_addblock kilnenc_vorbis_bitrate_addblock
#define vorbis_bitrate_flushpacket kilnenc_vorbis_bitrate_flushpacket
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cmath>

namespace oggenc {

namespace {

// A page's bytes are its header followed by its body, so pages appended end to end form the
// stream.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> Encode(const std::vector<int16_t>& samples, int channels, int rate, float quality,
                            uint32_t serial)
{
    std::vector<uint8_t> out;
    // Only mono or stereo at a positive rate is accepted; anything else gives an empty vector.
    if (channels < 1 || channels > 2 || rate < 1) return out;
    vorbis_info info;
    vorbis_info_init(&info);
    // Only the info has been set up at this point, so it is the only thing freed on failure.
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing instead of paging out forces the header packets onto pages of their own before any
    // audio packet enters the stream.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // A trailing partial frame is dropped: 5 stereo samples make 2 frames.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // For example, 2500 frames go in as pieces of 1024, 1024 and 452, followed by a piece of
        // 0.
        const size_t piece = frames - done < 1024 ? frames - done : 1024;
        if (piece == 0) {
            // Writing 0 frames tells libvorbis the input has ended, so it flushes what remains and
            // marks the last packet end-of-stream; with no samples at all this happens on the
            // first pass.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(piece));
            for (size_t f = 0; f < piece; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] =
                        samples[(done + f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(piece));
            done += piece;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                // Pages come out only when full or at end of stream, and the loop stops once the
                // end-of-stream page is appended.
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    // Teardown runs in the reverse order of setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<int16_t> Tone(int frames, int channels, int rate, float hertz, float amplitude)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames > 0 ? frames : 0) * static_cast<size_t>(channels));
    for (int f = 0; f < frames; ++f) {
        const double phase = 6.283185307179586 * hertz * f / rate;
        const auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(c == 0 ? value : -value);
    }
    return samples;
}

}  // namespace oggenc
