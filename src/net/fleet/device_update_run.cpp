/*
 * Drives one device through its update as a state machine over `Phase`. `connectNow` opens a fresh
 * `DeviceClient`, and `onOpened` starts a configuration read. `onFinished` then routes each
 * engine's end, by phase, to `afterConfig`, the erase pause, the write or the restart wait, and
 * `end` closes everything and reports. Every wait runs on `timer_`, whose timeout handler is
 * swapped for each purpose (`startWriting`, the reconnect lambda, `tickRestart`) and dropped by
 * `stopTimers`; `close_` only carries the close after the install. Handlers check `running_` and
 * the phase first, so signals that arrive late are ignored.
 */
#include "net/fleet/device_update_run.h"

#include "core/config/config_transfer.h"
#include "core/firmware/firmware_transfer.h"
#include "core/link/commands.h"
#include "core/link/device_target.h"
#include "net/link/device_client.h"

namespace tarn::net {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Both timers are single-shot; the restart countdown re-arms `timer_` itself on every tick.
DeviceUpdateRun::DeviceUpdateRun(QString host, quint16 port, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port) {
  timer_.setSingleShot(true);
  close_.setSingleShot(true);
  // The close only acts while the run is still `Installed`, so a link already lost (`onLinkLost`
  // stops `close_`) or an ended run does not start a second restart wait.
  connect(&close_, &QTimer::timeout, this, [this] {
    if (phase_ != Phase::Installed) return;
    closeLink();
    restartWait();
  });
}

// Disconnecting first keeps the client, which `client_` destroys after this body, from calling
// back into a run that is being torn down.
DeviceUpdateRun::~DeviceUpdateRun() {
  running_ = false;
  phase_ = Phase::Idle;
  if (client_) client_->disconnect(this);
}

void DeviceUpdateRun::set(int state, const QString& text) {
  state_ = state;
  text_ = text;
  emit changed();
}

void DeviceUpdateRun::start(const UpdateJob& job) {
  stopTimers();
  job_ = job;
  running_ = true;
  // Reruns allowed after lost links: `attempts` 3 gives 2; 0 or 1 gives none.
  attemptsLeft_ = std::max(0, timings_.attempts - 1);
  buildBefore_ = buildAfter_ = -1;
  config_.reset();
  // Set directly, not through `set`, so that `connectNow` does not mistake a previous run's
  // `Restarting` state for a return after an install.
  state_ = kUpdateConnecting;
  started_.start();
  installedAt_.invalidate();
  connectNow();
}

void DeviceUpdateRun::stopTimers() {
  timer_.stop();
  close_.stop();
  // Drops whichever timeout handler is attached, so the next wait connects exactly one.
  timer_.disconnect(this);
}

void DeviceUpdateRun::stop() {
  if (!running_) return;
  end(kUpdateIdle, QStringLiteral("User disconnected"));
}

// `running_` goes false before the link is closed, so any signal the closing client still sends is
// ignored; `changed` is emitted before `ended`.
void DeviceUpdateRun::end(int state, const QString& text) {
  running_ = false;
  phase_ = Phase::Idle;
  stopTimers();
  closeLink();
  set(state, text);
  emit ended();
}

void DeviceUpdateRun::closeLink() {
  if (!client_) return;
  // The client goes after the event that ended it; nothing of it reaches
  // this run any more.
  DeviceClient* old = client_.release();
  old->disconnect(this);
  old->close();
  old->deleteLater();
  engine_.reset();
}

void DeviceUpdateRun::connectNow() {
  closeLink();
  if (!running_) return;
  phase_ = Phase::Config;
  // A reconnect after the install keeps the `Restarting` state, which makes `afterConfig` treat
  // the next read as the confirming one.
  const bool returning = state_ == kUpdateRestarting;
  set(returning ? kUpdateRestarting : kUpdateConnecting,
      QString::fromLatin1(returning ? update_text::kReconnecting : update_text::kConnecting));
  client_ = std::make_unique<DeviceClient>();
  client_->setReplyTimeout(timings_.replyTimeoutMs);
  connect(client_.get(), &DeviceClient::opened, this, &DeviceUpdateRun::onOpened);
  connect(client_.get(), &DeviceClient::openFailed, this, &DeviceUpdateRun::onOpenFailed);
  connect(client_.get(), &DeviceClient::linkLost, this, &DeviceUpdateRun::onLinkLost);
  connect(client_.get(), &DeviceClient::finished, this, &DeviceUpdateRun::onFinished);
  connect(client_.get(), &DeviceClient::progress, this, &DeviceUpdateRun::onProgress);
  DeviceTarget target;
  target.host = host_.toStdString();
  target.port = port_;
  client_->open(target);
}

void DeviceUpdateRun::onOpened() {
  if (!running_ || phase_ != Phase::Config) return;
  if (state_ != kUpdateRestarting) set(state_, QString::fromLatin1(update_text::kConnected));
  engine_ = std::make_shared<ConfigReadTransfer>();
  if (!client_->run(engine_)) return end(kUpdateFailed, QStringLiteral("The configuration read could not start."));
  if (state_ != kUpdateRestarting) set(state_, QString::fromLatin1(update_text::kReadConfig));
}

// Worked example with `attempts` 3: the first connection has 2 reruns left, 2 < 2 is false, and
// the run ends. After one lost link it has 1 left, 1 < 2 holds, and `lostWhileChanging` retries or
// gives up.
void DeviceUpdateRun::onOpenFailed(const QString& why) {
  if (!running_) return;
  if (state_ == kUpdateRestarting) return restartWait();  // not back yet
  // A reconnect after a lost link counts as one more attempt; a device
  // that cannot be reached at all ends the run.
  if (attemptsLeft_ < timings_.attempts - 1) return lostWhileChanging(why);
  end(kUpdateFailed, why);
}

void DeviceUpdateRun::onLinkLost(const QString& why) {
  if (!running_) return;
  // A lost link during a transfer arrives as the transfer's end first.
  if (engine_) return;
  switch (phase_) {
    case Phase::Installed:
      close_.stop();
      closeLink();
      restartWait();
      return;
    case Phase::Pause:
      lostWhileChanging(why);
      return;
    default:
      return;
  }
}

void DeviceUpdateRun::onFinished(bool ok, const QString& why) {
  if (!running_ || !engine_) return;
  // Moving the engine out leaves `engine_` null, which tells `onLinkLost` and `onProgress` that no
  // transfer is pending.
  const std::shared_ptr<TransferEngine> engine = std::move(engine_);
  // Chooses between a retry through `lostWhileChanging` and a plain failure.
  const bool linkGone = !client_ || !client_->isOpen();
  switch (phase_) {
    case Phase::Config: {
      if (!ok) {
        if (state_ == kUpdateRestarting) return restartWait();  // still starting
        if (linkGone) return lostWhileChanging(why);
        return end(kUpdateFailed, why);
      }
      // The cast holds because the `Config` phase only ever runs the `ConfigReadTransfer` made in
      // `onOpened`.
      config_ = static_cast<ConfigReadTransfer&>(*engine).result();
      emit configurationRead();
      return afterConfig();
    }
    case Phase::Erase:
      if (!ok) return linkGone ? lostWhileChanging(why) : end(kUpdateFailed, why);
      // The text is kept; `startWriting` runs once `erasePauseMs` has passed.
      phase_ = Phase::Pause;
      set(kUpdateErased, text_);
      connect(&timer_, &QTimer::timeout, this, &DeviceUpdateRun::startWriting);
      timer_.start(timings_.erasePauseMs);
      return;
    case Phase::Write: {
      const auto& fw = static_cast<FirmwareTransfer&>(*engine);
      // If the link is already gone the restart wait begins at once; otherwise `close_` closes it
      // after `closeAfterInstallMs`.
      if (ok) {
        phase_ = Phase::Installed;
        installedAt_.start();
        set(kUpdateRestarting, QString::fromLatin1(update_text::kCrcOk));
        if (linkGone) {
          closeLink();
          return restartWait();
        }
        close_.start(timings_.closeAfterInstallMs);
        return;
      }
      // Failures are classified in this order: a read-back difference, then Bad CRC during the
      // install from flash, then a lost link (retried), then anything else.
      if (fw.difference()) return end(kUpdateDiffers, Q(UpdateErrorAtText(*fw.difference())));
      if (fw.errorReply() == cmdBadCrc && fw.step() == FirmwareStep::InstallFromFlash)
        return end(kUpdateBadCrc, QString::fromLatin1(update_text::kBadCrc));
      if (linkGone) return lostWhileChanging(why);
      return end(kUpdateFailed, why);
    }
    default:
      return;
  }
}

void DeviceUpdateRun::onProgress() {
  if (phase_ != Phase::Write || !engine_) return;
  const auto& fw = static_cast<FirmwareTransfer&>(*engine_);
  const double total = static_cast<double>(fw.stepBytesTotal());
  // Worked example: 50 of 200 bytes gives 25.0; a step with no byte total shows 0.
  const double percent = total > 0 ? 100.0 * static_cast<double>(fw.stepBytesDone()) / total : 0.0;
  switch (fw.step()) {
    case FirmwareStep::WriteFlash:
      set(kUpdateWriting, Q(UpdatePercentText(update_text::kUploading, percent)));
      break;
    case FirmwareStep::CompareFlash:
      set(kUpdateReading, Q(UpdatePercentText(update_text::kDownloading, percent)));
      break;
    case FirmwareStep::InstallFromFlash:
      set(kUpdateInstalling, QString::fromLatin1(update_text::kCheckCrc));
      break;
    case FirmwareStep::StartInstaller:
      set(kUpdateRestarting, QString::fromLatin1(update_text::kCrcOk));
      break;
    default:
      break;
  }
}

void DeviceUpdateRun::afterConfig() {
  const TDeviceConfig cfg = config_->get(TFullDeviceConfig::Config);
  const int type = cfg.get(TDeviceConfig::DeviceType);
  const int build = cfg.get(TDeviceConfig::Version);
  // This is the confirming read after the restart. An `expectBuild` of 0 accepts any build.
  if (state_ == kUpdateRestarting) {
    buildAfter_ = build;
    emit untick();
    if (job_.expectBuild > 0 && build != job_.expectBuild)
      return end(kUpdateWrongBuild, Q(UpdateWrongBuildText(build, job_.expectBuild)));
    return end(kUpdateUpdated, QString::fromLatin1(update_text::kUpdated));
  }
  // Only the first read of a run records the build before; reads after a lost link keep it.
  if (buildBefore_ < 0) buildBefore_ = build;
  const UpdateAfterConfig next =
      DecideAfterConfigRead(state_, job_.upload, job_.image != nullptr, job_.choice, type);
  if (next.untick) emit untick();
  if (!next.erase) {
    switch (next.state) {
      case kUpdateSkipped: return end(next.state, Q(UpdateSkippedText(type)));
      case kUpdateUpdated: return end(next.state, QString::fromLatin1(update_text::kUpdated));
      default: return end(next.state, QString::fromLatin1(update_text::kConfigRead));
    }
  }
  phase_ = Phase::Erase;
  set(kUpdateErasing, QString::fromLatin1(update_text::kErasing));
  FirmwarePlan plan = EraseFlashPlan();
  plan.eraseTimeoutMs = timings_.replyTimeoutMs;
  engine_ = std::make_shared<FirmwareTransfer>(*job_.image, plan);
  // On success the erase's end arrives in `onFinished` under `Phase::Erase`.
  if (!client_->run(engine_)) end(kUpdateFailed, QStringLiteral("The erase could not start."));
}

void DeviceUpdateRun::startWriting() {
  timer_.disconnect(this);
  // A link lost during the pause is handled through `onLinkLost`, so the write only starts on a
  // still-open link.
  if (!running_ || phase_ != Phase::Pause || !client_ || !client_->isOpen()) return;
  phase_ = Phase::Write;
  FirmwarePlan plan = FlashWritePlan(job_.compare);
  plan.installTimeoutMs = timings_.replyTimeoutMs;
  engine_ = std::make_shared<FirmwareTransfer>(*job_.image, plan);
  set(kUpdateWriting, Q(UpdatePercentText(update_text::kUploading, 0.0)));
  if (!client_->run(engine_)) end(kUpdateFailed, QStringLiteral("The upload could not start."));
}

void DeviceUpdateRun::lostWhileChanging(const QString& why) {
  closeLink();
  // With no reruns left the run ends failed and names the total number of attempts.
  if (attemptsLeft_ <= 0) {
    return end(kUpdateFailed, QStringLiteral("%1 (gave up after %2 attempts)").arg(why).arg(timings_.attempts));
  }
  --attemptsLeft_;
  phase_ = Phase::Waiting;
  set(state_, QString::fromLatin1(update_text::kDeviceDisconnected));
  timer_.disconnect(this);
  connect(&timer_, &QTimer::timeout, this, [this] {
    timer_.disconnect(this);
    state_ = kUpdateConnecting;  // the run starts again from the configuration
    connectNow();
  });
  timer_.start(timings_.reconnectDelayMs);
}

void DeviceUpdateRun::restartWait() {
  if (!running_) return;
  closeLink();
  // Bounds the loop in which failed opens call this again: with `returnWithinS` 600, more than
  // 600000 ms after the install ends the run.
  if (installedAt_.isValid() && installedAt_.elapsed() > qint64(timings_.returnWithinS) * 1000)
    return end(kUpdateFailed, QStringLiteral("The device did not come back within %1 s of its install.")
                                  .arg(timings_.returnWithinS));
  phase_ = Phase::Waiting;
  state_ = kUpdateRestarting;
  // Each call restarts the full countdown, including after every failed open while restarting.
  countdown_ = timings_.restartWaitS;
  timer_.disconnect(this);
  connect(&timer_, &QTimer::timeout, this, &DeviceUpdateRun::tickRestart);
  timer_.start(timings_.tickMs);
}

void DeviceUpdateRun::tickRestart() {
  if (!running_) return;
  --countdown_;
  // With `restartWaitS` 60 the text shows 59 down to 1, and the 60th tick reconnects; a value of 1
  // or less reconnects on the first tick.
  if (countdown_ > 0) {
    set(kUpdateRestarting, Q(UpdateRestartWaitText(countdown_)));
    timer_.start(timings_.tickMs);
    return;
  }
  timer_.disconnect(this);
  connectNow();
}

}  // namespace tarn::net
