// The GSM 06.10 codec core against libgsm's toast and untoast: our frames
// must decode as well with untoast as toast's own, and toast's frames must
// decode with us as well as with untoast. Quality, not bit equality: our
// input and output stages are our own.
#include "audio/formats/gsm_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/audio/formats/gsm_test_support.h"

using namespace vd::test;

namespace {

class GsmCodec : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_speech = new std::vector<int16_t>(MakeSpeech8k(MakeTempDir("speech")));
        // Whole frames only, so that both codecs see the same samples.
        s_speech->resize(s_speech->size() / kGsmFrameSamples * kGsmFrameSamples);
        s_quietSpeech = new std::vector<int16_t>(MakeSpeech8k(MakeTempDir("quiet"), "-46dB"));
        s_quietSpeech->resize(s_quietSpeech->size() / kGsmFrameSamples * kGsmFrameSamples);
        s_toastFrames = new std::string(Toast(*s_speech));
        s_untoast = new std::vector<int16_t>(Untoast(*s_toastFrames));
    }
    static void TearDownTestSuite() {
        delete s_speech;
        delete s_quietSpeech;
        delete s_toastFrames;
        delete s_untoast;
    }
    void SetUp() override { ASSERT_GT(s_speech->size(), 8000u * 3) << "no speech fixture"; }

    static std::vector<int16_t>* s_speech;
    static std::vector<int16_t>* s_quietSpeech;  // the same speech 46 dB down
    static std::string* s_toastFrames;
    static std::vector<int16_t>* s_untoast;
};

std::vector<int16_t>* GsmCodec::s_speech;
std::vector<int16_t>* GsmCodec::s_quietSpeech;
std::string* GsmCodec::s_toastFrames;
std::vector<int16_t>* GsmCodec::s_untoast;

std::string EncodeFrames33(const std::vector<int32_t>& samples) {
    LGsmEncoderState state;
    std::string out;
    for (size_t i = 0; i + kGsmFrameSamples <= samples.size(); i += kGsmFrameSamples) {
        LGsmFrameParams params;
        LGsmEncodeFrame(state, samples.data() + i, &params);
        uint8_t bytes[kGsmFrameBytes];
        LGsmPackFrame33(params, bytes);
        out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    return out;
}

std::vector<int32_t> DecodeFrames33(const std::string& frames) {
    LGsmDecoderState state;
    std::vector<int32_t> out;
    for (size_t i = 0; i + kGsmFrameBytes <= frames.size(); i += kGsmFrameBytes) {
        LGsmFrameParams params;
        LGsmUnpackFrame33(reinterpret_cast<const uint8_t*>(frames.data()) + i, &params);
        out.resize(out.size() + kGsmFrameSamples);
        LGsmDecodeFrame(state, params, out.data() + out.size() - kGsmFrameSamples);
    }
    return out;
}

struct Loudness {
    double rms = 0;
    int peak = 0;
};

Loudness Measure(const std::vector<int16_t>& v) {
    Loudness l;
    for (int16_t s : v) {
        l.rms += double(s) * s;
        l.peak = std::max(l.peak, std::abs(int(s)));
    }
    l.rms = std::sqrt(l.rms / double(std::max<size_t>(v.size(), 1)));
    return l;
}

}  // namespace

TEST_F(GsmCodec, our_frames_decode_with_untoast_within_2_db_of_toasts_round_trip) {
    const double toastSnr = SnrDb(*s_speech, S16ToDouble(*s_untoast));
    const std::string ours = EncodeFrames33(S16ToInternal(*s_speech));
    ASSERT_EQ(ours.size(), s_toastFrames->size());
    const std::vector<int16_t> decoded = Untoast(ours);
    ASSERT_EQ(decoded.size(), s_speech->size());
    const double ourSnr = SnrDb(*s_speech, S16ToDouble(decoded));
    EXPECT_GT(toastSnr, 5.0) << "the reference round trip itself is broken";
    EXPECT_GE(ourSnr, toastSnr - 2.0) << "toast " << toastSnr << " dB, ours " << ourSnr << " dB";
}

// A dictation is mostly pauses over a microphone's noise floor: there our
// frames must decode with untoast no louder than toast's own. untoast's output
// moves in steps of 8 LSB: the margins are one step in RMS and six in peak.
TEST_F(GsmCodec, near_silence_decodes_with_untoast_no_louder_than_toasts_round_trip) {
    std::vector<int16_t> noise(kGsmFrameSamples * 250);
    std::mt19937 rng(2);
    for (int16_t& s : noise)
        s = static_cast<int16_t>(int(rng() % 5) - 2);
    const struct {
        const char* name;
        const std::vector<int16_t>& input;
    } cases[] = {{"white noise of +-2 LSB", noise}, {"speech 46 dB down", *s_quietSpeech}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.input.size(), 8000u * 3);
        const std::vector<int16_t> ours = Untoast(EncodeFrames33(S16ToInternal(c.input)));
        const std::vector<int16_t> toasts = Untoast(Toast(c.input));
        ASSERT_EQ(ours.size(), c.input.size());
        const Loudness our = Measure(ours), toast = Measure(toasts);
        EXPECT_LE(our.rms, toast.rms + 8) << "RMS: toast " << toast.rms << ", ours " << our.rms;
        EXPECT_LE(our.peak, toast.peak + 48) << "peak: toast " << toast.peak << ", ours " << our.peak;
    }
}

TEST_F(GsmCodec, decodes_toast_frames_within_2_db_of_untoast) {
    const double untoastSnr = SnrDb(*s_speech, S16ToDouble(*s_untoast));
    const std::vector<int32_t> ours = DecodeFrames33(*s_toastFrames);
    ASSERT_EQ(ours.size(), s_speech->size());
    const double ourSnr = SnrDb(*s_speech, InternalToDouble(ours));
    EXPECT_GE(ourSnr, untoastSnr - 2.0) << "untoast " << untoastSnr << " dB, ours " << ourSnr << " dB";
    // Same frames, same synthesis: apart from the output stage the two
    // decoders agree closely.
    EXPECT_GT(SnrDb(*s_untoast, InternalToDouble(ours)), 30.0);
}

TEST_F(GsmCodec, toasts_frames_unpack_and_pack_to_the_same_bytes) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s_toastFrames->data());
    for (size_t i = 0; i + kGsmFrameBytes <= s_toastFrames->size(); i += kGsmFrameBytes) {
        LGsmFrameParams params;
        LGsmUnpackFrame33(bytes + i, &params);
        uint8_t again[kGsmFrameBytes];
        LGsmPackFrame33(params, again);
        ASSERT_EQ(0, std::memcmp(again, bytes + i, kGsmFrameBytes)) << "frame " << i / kGsmFrameBytes;
        for (const auto& sf : params.sub) {
            EXPECT_GE(sf.Nc, 40);
            EXPECT_LE(sf.Nc, 120);
        }
    }
}

TEST_F(GsmCodec, pairs_carry_two_frames_in_turn) {
    const std::vector<int32_t> input = S16ToInternal(*s_speech);
    LGsmEncoderState byFrame, byPair;
    for (size_t i = 0; i + kGsmPairSamples <= input.size(); i += kGsmPairSamples) {
        LGsmFrameParams a, b, ua, ub;
        LGsmEncodeFrame(byFrame, input.data() + i, &a);
        LGsmEncodeFrame(byFrame, input.data() + i + kGsmFrameSamples, &b);
        uint8_t pair[kGsmPairBytes], packed[kGsmPairBytes];
        LGsmEncodePair65(byPair, input.data() + i, pair);
        LGsmPackPair65(a, b, packed);
        ASSERT_EQ(0, std::memcmp(pair, packed, kGsmPairBytes));
        LGsmUnpackPair65(pair, &ua, &ub);
        ASSERT_EQ(0, std::memcmp(&ua, &a, sizeof a));
        ASSERT_EQ(0, std::memcmp(&ub, &b, sizeof b));
    }
}

TEST(GsmCodecEdges, any_bytes_decode_without_fault_and_silence_stays_quiet) {
    std::mt19937 rng(49);
    LGsmDecoderState state;
    int32_t out[kGsmPairSamples];
    for (int i = 0; i < 2000; ++i) {
        uint8_t bytes[kGsmPairBytes];
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        LGsmDecodePair65(state, bytes, out);
        LGsmFrameParams params;
        LGsmUnpackFrame33(bytes, &params);
        LGsmDecodeFrame(state, params, out);
    }
    // Digital silence in gives (near) silence out.
    LGsmEncoderState enc;
    LGsmDecoderState dec;
    std::vector<int32_t> zeros(kGsmFrameSamples, 0);
    for (int i = 0; i < 10; ++i) {
        LGsmFrameParams params;
        LGsmEncodeFrame(enc, zeros.data(), &params);
        LGsmDecodeFrame(dec, params, out);
        for (int k = 0; k < kGsmFrameSamples; ++k)
            ASSERT_LE(std::abs(out[k]), 16 * 64);
    }
}

TEST(GsmCodecEdges, full_scale_input_round_trips_without_wrapping) {
    // A full-scale 300 Hz square wave with extreme samples: the input stage
    // must saturate, not wrap, and the decoded wave keeps its sign pattern.
    std::vector<int32_t> in(kGsmFrameSamples * 50);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = ((i / 13) % 2) ? 524287 : -524288;
    LGsmEncoderState enc;
    LGsmDecoderState dec;
    std::vector<int32_t> out(in.size());
    for (size_t i = 0; i < in.size(); i += kGsmFrameSamples) {
        LGsmFrameParams params;
        LGsmEncodeFrame(enc, in.data() + i, &params);
        LGsmDecodeFrame(dec, params, out.data() + i);
    }
    // Past the start-up frames the output follows the input's polarity.
    size_t agree = 0, total = 0;
    for (size_t i = kGsmFrameSamples * 10; i < in.size(); ++i, ++total)
        if ((in[i] > 0) == (out[i] > 0)) ++agree;
    EXPECT_GT(agree, total * 8 / 10);
}
