// A web service in memory for the web client's tests: each URL answers as
// scripted, and every request is kept for the test to look at.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/http.h"

namespace kovra::testing {

struct FakeReply {
  std::optional<update::HttpFailure> send_failure{};  // no answer at all
  int status = 200;
  std::optional<std::string> content_length{};  // none: the body's size; "" leaves the header out
  std::string body{};
  // Fails the read that comes after the whole body has been delivered.
  std::optional<update::HttpFailure> read_failure{};
  std::size_t chunk = 4096;  // largest piece one read hands out
};

class FakeWeb final : public update::HttpTransport {
 public:
  void on(const std::string& url, FakeReply reply) {
    std::lock_guard lock(mu_);
    replies_[url] = std::move(reply);
  }
  std::vector<update::HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<update::HttpLimits> limits() const {
    std::lock_guard lock(mu_);
    return limits_;
  }

  std::variant<std::unique_ptr<update::HttpAnswer>, update::HttpFailure> send(
      const update::HttpRequest& request, const update::HttpLimits& limits) override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    limits_.push_back(limits);
    auto it = replies_.find(request.url);
    if (it == replies_.end()) return update::HttpFailure{update::FailureKind::Transport, 0, "no such host"};
    const FakeReply& r = it->second;
    if (r.send_failure) return *r.send_failure;
    return std::unique_ptr<update::HttpAnswer>(std::make_unique<Answer>(r));
  }

 private:
  class Answer final : public update::HttpAnswer {
   public:
    explicit Answer(FakeReply r) : r_(std::move(r)) {}
    int status() const override { return r_.status; }
    std::optional<std::string> content_length() const override {
      if (!r_.content_length) return std::to_string(r_.body.size());
      if (r_.content_length->empty()) return std::nullopt;
      return r_.content_length;
    }
    std::variant<std::size_t, update::HttpFailure> read(char* buf, std::size_t n) override {
      if (at_ == r_.body.size() && r_.read_failure) return *r_.read_failure;
      const std::size_t take = std::min({n, r_.chunk, r_.body.size() - at_});
      std::copy_n(r_.body.data() + at_, take, buf);
      at_ += take;
      return take;
    }

   private:
    FakeReply r_;
    std::size_t at_ = 0;
  };

  mutable std::mutex mu_;
  std::map<std::string, FakeReply> replies_;
  std::vector<update::HttpRequest> requests_;
  std::vector<update::HttpLimits> limits_;
};

}  // namespace kovra::testing
