/*
 * Runs device jobs on a separate thread and hands their outcomes back to the submitting one.
 * Submit queues a job, Run takes it from the front and has RunJob execute it, and the outcome goes
 * to the finished queue, from which Deliver calls the receipts. One mutex guards both queues and
 * the two flags; it is released while a job or a receipt runs.
 */
#include "tuning/DeviceWorker.hpp"

#include <exception>

namespace quendal::tuning {

// The thread member is declared last, so everything Run uses exists before it starts.
DeviceWorker::DeviceWorker(ReceiverLink& link, Post post)
    : link_(link), post_(std::move(post)), thread_([this] { Run(); }) {}

DeviceWorker::~DeviceWorker() {
    {
        const std::lock_guard lock(shared_->mutex);
        // Set under the mutex so that the thread cannot miss the wake between testing its
        // condition and going to sleep.
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    thread_.join();
}

void DeviceWorker::Submit(PassJob job, Done done) {
    {
        const std::lock_guard lock(shared_->mutex);
        // With retune A, upload U and retune B waiting, a new retune C leaves U, C; C then holds
        // the receipts of A and B, marked superseded, and its own. A job already running has left
        // the queue and is not replaced.
        Waiting next{std::move(job), {}};
        if (next.job.replaceable) {
            // The replaced passes' callers hear of the pass sent in their place.
            for (auto it = shared_->waiting.begin(); it != shared_->waiting.end();) {
                if (!it->job.replaceable) {
                    ++it;
                    continue;
                }
                for (Receipt& receipt : it->receipts) {
                    next.receipts.push_back({std::move(receipt.done), true});
                }
                it = shared_->waiting.erase(it);
            }
        }
        next.receipts.push_back({std::move(done), false});
        shared_->waiting.push_back(std::move(next));
    }
    shared_->wake.notify_all();
}

std::size_t DeviceWorker::Pending() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->waiting.size() + (shared_->running ? 1 : 0);
}

void DeviceWorker::Flush() {
    {
        std::unique_lock lock(shared_->mutex);
        // A job must not call this: it would wait for its own end.
        shared_->idle.wait(lock, [this] { return shared_->waiting.empty() && !shared_->running; });
    }
    // Posted deliveries cannot run while this thread is blocked, so the outcomes are handed over
    // here; those deliveries later find the queue empty.
    Deliver(shared_);
}

void DeviceWorker::Run() {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        shared_->wake.wait(lock, [this] { return shared_->stopping || !shared_->waiting.empty(); });
        // Reached with an empty queue only when stopping, so the remaining jobs run first.
        if (shared_->waiting.empty()) {
            return;
        }
        Waiting next = std::move(shared_->waiting.front());
        shared_->waiting.pop_front();
        shared_->running = true;
        lock.unlock();
        PassOutcome outcome = RunJob(next.job);
        lock.lock();
        // The outcome is stored before the running flag falls, so a woken Flush finds it.
        shared_->finished.push_back({std::move(outcome), std::move(next.receipts)});
        shared_->running = false;
        shared_->idle.notify_all();
        lock.unlock();
        // Posted without the lock, since Deliver takes the same mutex and may run at once.
        post_([weak = std::weak_ptr<Shared>(shared_)] {
            if (const std::shared_ptr<Shared> shared = weak.lock()) {
                Deliver(shared);
            }
        });
        lock.lock();
    }
}

// Nothing a job raises may end the thread: it goes back to whoever submitted it.
PassOutcome DeviceWorker::RunJob(PassJob& job) {
    PassOutcome outcome;
    device::CollectingErrorBox collected;
    {
        const device::ErrorRoute::Redirect redirect(link_.errors, collected);
        try {
            job.work(link_.tuning);
        } catch (const std::exception& error) {
            outcome.raised = error.what();
        } catch (...) {
            outcome.raised = "Unbekannter Fehler";
        }
    }
    outcome.deviceErrors = std::move(collected.messages);
    return outcome;
}

// On the submitting thread. A receipt may open a modal box whose event loop
// delivers again; whatever has finished by then is handed over in turn.
void DeviceWorker::Deliver(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Finished finished;
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->finished.empty()) {
                return;
            }
            // Removed before its receipts are called, so a nested delivery cannot hand it over
            // twice.
            finished = std::move(shared->finished.front());
            shared->finished.pop_front();
        }
        for (Receipt& receipt : finished.receipts) {
            if (receipt.done) {
                // Each receipt gets its own copy because the superseded flag differs between them.
                PassOutcome outcome = finished.outcome;
                outcome.superseded = receipt.superseded;
                receipt.done(outcome);
            }
        }
    }
}

}  // namespace quendal::tuning
