#pragma once

// Argument packs of posted method calls. The elements are copies of the caller's arguments;
// the target method receives references to those copies.
struct Tuple0 {};

template <class A>
struct Tuple1 {
  Tuple1() = default;
  explicit Tuple1(const A& a_in) : a(a_in) {}
  A a;
};

template <class A, class B>
struct Tuple2 {
  Tuple2() = default;
  Tuple2(const A& a_in, const B& b_in) : a(a_in), b(b_in) {}
  A a;
  B b;
};

template <class A, class B, class C>
struct Tuple3 {
  Tuple3() = default;
  Tuple3(const A& a_in, const B& b_in, const C& c_in) : a(a_in), b(b_in), c(c_in) {}
  A a;
  B b;
  C c;
};

template <class T, class Method>
void DispatchToMethod(T* obj, Method method, Tuple0&) {
  (obj->*method)();
}

template <class T, class Method, class A>
void DispatchToMethod(T* obj, Method method, Tuple1<A>& args) {
  (obj->*method)(args.a);
}

template <class T, class Method, class A, class B>
void DispatchToMethod(T* obj, Method method, Tuple2<A, B>& args) {
  (obj->*method)(args.a, args.b);
}

template <class T, class Method, class A, class B, class C>
void DispatchToMethod(T* obj, Method method, Tuple3<A, B, C>& args) {
  (obj->*method)(args.a, args.b, args.c);
}
