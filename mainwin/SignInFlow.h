// The window's offer to make the certificates for a TV that installs only a widget signed for
// it: the Yes/No box, the Samsung account's sign-in with its lines in the status label while the
// window keeps answering, and the installation run again once the certificates are made.
#pragma once

#include <functional>
#include <optional>

#include "InstallRun.h"
#include "StdCtrls.h"

// first: a run that stopped with Cause::NeedsTvSignature and the TV's DUID. Returns the result
// the window shows as any other: first itself when the user answered No, the second run's when
// the certificates were made. Nothing when there is nothing more to show: the sign-in failed
// (its error box was shown, the status says the installation failed) or the window is closing.
std::optional<velmora::RunResult> OfferSignIn(const velmora::RunResult& first, velmora::Ipv4 address, int lang,
                                              vcl::TLabel& status, const std::function<velmora::RunResult()>& runAgain);
