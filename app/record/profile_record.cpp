#include "app/record/profile_record.h"

#include <cstddef>
#include <vector>

#include "enclosure/profile.h"

namespace quorvex {

namespace {

nlohmann::ordered_json fBlocksJson(const SampledBlocks& blocks) {
  return {{"sum", blocks.sum}, {"sampling_error", blocks.samplingError},
          {"values", blocks.value}, {"y", blocks.y}};
}

nlohmann::ordered_json fZoomJson(const char* of, const WitnessZoom& zoom) {
  return {{"of", of},
          {"q", zoom.q},
          {"s", zoom.s},
          {"half_width", zoom.halfWidth},
          {"values", zoom.values},
          {"jitter", zoom.jitter},
          {"sampling_error", zoom.samplingError}};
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
  // The zooms on the witness of Q_D and on its mirror, where F takes the same value (Lemma S),
  // their windows tied to the gap; one zoom when the two points coincide.
  std::vector<ZoomCentre> centres = {{d.q, d.s}};
  if (d.mirrorQ != d.q || d.mirrorS != d.s) centres.push_back({d.mirrorQ, d.mirrorS});
  const std::vector<WitnessZoom> zooms =
      fSampleWitnessZooms(sampling, centres, d.upper - d.lower, threads);
  json["witness_zooms"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < zooms.size(); ++i)
    json["witness_zooms"].push_back(fZoomJson(i == 0 ? "witness" : "mirror", zooms[i]));
  // Beside the sampled block suprema, the proven lower ends of |D| and |E| at the witnesses'
  // points, whose sums rounded down are the lower ends of Q_D and Q_E.
  json["D_blocks"] = {{"q", d.q}, {"s", d.s}};
  json["D_blocks"].update(fBlocksJson(fSampleDBlocks(sampling, d.q, d.s)));
  json["D_blocks"]["lower"] = d.value;
  json["E_blocks"] = {{"q", e.q}};
  json["E_blocks"].update(fBlocksJson(fSampleEBlocks(sampling, e.q)));
  json["E_blocks"]["lower"] = e.value;
  return json;
}

}  // namespace quorvex
