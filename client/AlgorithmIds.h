#pragma once

// The numbers by which the center names the algorithms that the client treats each in its own way (pages, result
// views, calibrations). Depalletizing runs under the name Skidlens in the pallet pages; both are algorithm 1.
inline constexpr int kDepalletizing = 1;
inline constexpr int kSkidlens = 1;
inline constexpr int kDocking = 3;
inline constexpr int kStorage = 5;
inline constexpr int kVolume = 6;
