#include "app/record/profile_record.h"

#include "enclosure/profile.h"

namespace quorvex {

namespace {

nlohmann::ordered_json fBlocksJson(const SampledBlocks& blocks) {
  return {{"sum", blocks.sum}, {"sampling_error", blocks.samplingError},
          {"values", blocks.value}, {"y", blocks.y}};
}

}  // namespace

nlohmann::ordered_json fProfileRecord(const DigitBase& base, unsigned points, unsigned threads,
                                      const DEnclosure& d, const EEnclosure& e) {
  // The sums of the run: its base a, the blocks 0..dLastBlock and 0..eLastBlock.
  ProfileSampling sampling;
  sampling.base = base.a;
  sampling.dLastBlock = base.dLastBlock;
  sampling.eLastBlock = base.eLastBlock;
  const DProfile profile = fSampleDProfile(sampling, points, threads);

  nlohmann::ordered_json json;
  json["kind"] = "sampled values, not bounds";
  json["points"] = points;
  json["samples_per_block"] = sampling.samplesPerBlock;
  json["sampling_error"] = profile.samplingError;
  json["F"] = profile.values;
  json["zooms"] = nlohmann::ordered_json::array();
  for (const ProfileZoom& zoom : profile.zooms)
    json["zooms"].push_back(
        {{"q", zoom.q}, {"s0", zoom.s0}, {"s1", zoom.s1}, {"values", zoom.values}});
  json["D_blocks"] = {{"q", d.q}, {"s", d.s}};
  json["D_blocks"].update(fBlocksJson(fSampleDBlocks(sampling, d.q, d.s)));
  json["E_blocks"] = {{"q", e.q}};
  json["E_blocks"].update(fBlocksJson(fSampleEBlocks(sampling, e.q)));
  return json;
}

}  // namespace quorvex
