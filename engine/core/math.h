#pragma once

#include <cmath>

namespace engine {

/// A 2D vector (UI sizes, pivots, anchored positions).
struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
};

/// A 3D vector (positions, scales, Euler angles in degrees).
struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
  /// Component-wise product.
  [[nodiscard]] static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  [[nodiscard]] static Vec3 One() { return {1, 1, 1}; }
  [[nodiscard]] float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
};

/// An RGBA colour with components from 0 to 1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

/// A unit quaternion for rotations.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;

  [[nodiscard]] static Quat Identity() { return {}; }
  /// Rotation by Euler angles in degrees, applied z, then x, then y.
  [[nodiscard]] static Quat Euler(Vec3 degrees) {
    constexpr float kHalfRad = 3.14159265358979f / 360.0f;
    float cx = std::cos(degrees.x * kHalfRad), sx = std::sin(degrees.x * kHalfRad);
    float cy = std::cos(degrees.y * kHalfRad), sy = std::sin(degrees.y * kHalfRad);
    float cz = std::cos(degrees.z * kHalfRad), sz = std::sin(degrees.z * kHalfRad);
    Quat qx{sx, 0, 0, cx}, qy{0, sy, 0, cy}, qz{0, 0, sz, cz};
    return qy * qx * qz;
  }
  friend Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  /// Rotates a vector.
  friend Vec3 operator*(Quat q, Vec3 v) {
    // v' = v + 2w(u x v) + 2u x (u x v), u = (x, y, z)
    Vec3 u{q.x, q.y, q.z};
    Vec3 t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x)};
    Vec3 c{u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x};
    return v + t * q.w + c;
  }
  [[nodiscard]] Quat Inverse() const { return {-x, -y, -z, w}; }
};

} // namespace engine
