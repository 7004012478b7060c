// LAMBDA values: storing definitions, binding names to variable slots, and calling.
#include "evaluation/let_lambda.h"

#include "cast/value_casts.h"
#include "model/model.h"

namespace vantrel {

namespace let_lambda {

namespace {

bool matches(const std::string& candidate, std::string_view name) { return variable_names_match(candidate, name); }

}  // namespace

// Rewrites the tree in place, so the callers below pass their own copy of a body. A binding
// already set is left alone: with two parameters both named x, the first takes the free uses of x
// and the second finds none left.
void bind_parameter_name(FormulaNode& node, std::string_view name, std::uint32_t slot) {
  switch (node.kind()) {
    case NodeKind::Variable: {
      auto& variable = node.as<node::Variable>();
      if (!variable.binding && matches(variable.name, name)) variable.binding = slot;
      return;
    }
    case NodeKind::UnknownFunction: {
      auto& call = node.as<node::UnknownFunction>();
      // A parameter can itself hold a LAMBDA, so f(2) is bound like a plain name. The arguments
      // are walked whether or not the call's name matched: f(f(1)) gets both calls bound.
      if (!call.binding && matches(call.name, name)) call.binding = slot;
      for (FormulaNode& arg : call.args) bind_parameter_name(arg, name, slot);
      return;
    }
    case NodeKind::Function: {
      auto& call = node.as<node::Function>();
      if (call.kind == FunctionKind::LET) {
        // A nested LET that defines the same name takes over after that pair's value.
        for (std::size_t i = 0; i < call.args.size(); ++i) {
          // An even position is a name only when a value follows it: in LET(x, 1, x + 1) the last
          // argument, at position 2, is walked as the result expression.
          const bool name_position = i % 2 == 0 && i + 1 < call.args.size();
          if (name_position) {
            const auto* variable = call.args[i].get_if<node::Variable>();
            if (variable && matches(variable->name, name)) {
              // The pair's value still belongs to the outer scope, but what follows does not.
              // Binding x in LET(y, 2, x, x + 1, x * y) reaches x + 1 and stops before x * y.
              bind_parameter_name(call.args[i + 1], name, slot);
              return;
            }
            continue;
          }
          bind_parameter_name(call.args[i], name, slot);
        }
        return;
      }
      if (call.kind == FunctionKind::LAMBDA && !call.args.empty()) {
        // Here all arguments but the last are parameter names. One that matches hides the outer
        // name, so the body must stay untouched.
        for (std::size_t i = 0; i + 1 < call.args.size(); ++i) {
          const auto* variable = call.args[i].get_if<node::Variable>();
          if (variable && matches(variable->name, name)) return;
        }
        bind_parameter_name(call.args.back(), name, slot);
        return;
      }
      for (FormulaNode& arg : call.args) bind_parameter_name(arg, name, slot);
      return;
    }
    case NodeKind::LambdaDefinition: {
      auto& lambda = node.as<node::LambdaDefinition>();
      for (const LambdaParameter& parameter : lambda.parameters)
        if (matches(parameter.name, name)) return;
      bind_parameter_name(*lambda.body, name, slot);
      return;
    }
    default:
      for_each_child(node, [&](FormulaNode& child) { bind_parameter_name(child, name, slot); });
      return;
  }
}

std::optional<CalcValue> check_lambda_argument_count(const std::vector<LambdaParameter>& parameters, std::size_t count,
                                                     CellReferenceIndex cell) {
  std::size_t required = 0;
  // With two parameters, one of them optional, required is 1 and total is 2: counts 1 and 2 pass,
  // while 0 and 3 give the "between 1 and 2" message.
  for (const LambdaParameter& parameter : parameters)
    if (!parameter.optional) ++required;
  const std::size_t total = parameters.size();
  if (count >= required && count <= total) return std::nullopt;
  if (required == total)
    return CalcValue::error(ErrorKind::VALUE,
                            "LAMBDA expected " + std::to_string(total) + " argument(s), got " + std::to_string(count), cell);
  return CalcValue::error(ErrorKind::VALUE,
                          "LAMBDA expected between " + std::to_string(required) + " and " + std::to_string(total) +
                              " argument(s), got " + std::to_string(count),
                          cell);
}

}  // namespace let_lambda

CalcValue Model::store_lambda(std::vector<LambdaParameter> parameters, FormulaNode body) {
  // The value is built from the handle alone; the definition stays in lambdas. start_pass empties
  // that store and restarts the counter at 0, so a handle must not outlive its pass.
  const std::uint64_t handle = next_lambda_handle++;
  lambdas.insert(handle, StoredLambda{std::move(parameters), std::move(body)});
  return CalcValue::lambda(handle);
}

namespace {

// The stored definition of a callee, or the error value that ends the call.
Expected<std::shared_ptr<const StoredLambda>, CalcValue> callee_lambda(const Model& model, const CalcValue& callee,
                                                                      CellReferenceIndex cell) {
  if (callee.is<CalcValue::Error>()) return callee;
  const auto* lambda = callee.get_if<CalcValue::Lambda>();
  if (!lambda) return CalcValue::error(ErrorKind::VALUE, "Expected a LAMBDA", cell);
  std::shared_ptr<const StoredLambda> stored = model.lambdas.get(lambda->handle);
  if (!stored) return CalcValue::error(ErrorKind::NAME, "Lambda not found in store", cell);
  return stored;
}

}  // namespace

CalcValue Model::call_lambda(const CalcValue& callee, const NodeList& arguments, CellReferenceIndex cell) {
  auto stored = callee_lambda(*this, callee, cell);
  if (!stored) return stored.error();
  const StoredLambda& lambda = **stored;
  if (auto error = let_lambda::check_lambda_argument_count(lambda.parameters, arguments.size(), cell)) return *error;
  // Binding writes slots into the nodes, so each call works on a copy and the stored body stays
  // unbound. Fresh slots per call keep a recursive call from overwriting the variables of the one
  // still running.
  FormulaNode body = lambda.body;
  std::vector<std::uint64_t> slots;
  slots.reserve(lambda.parameters.size());
  for (const LambdaParameter& parameter : lambda.parameters) {
    const std::uint64_t slot = next_variable_slot++;
    slots.push_back(slot);
    let_lambda::bind_parameter_name(body, parameter.name, static_cast<std::uint32_t>(slot));
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Arguments are evaluated from the caller's own nodes, not from the bound copy. An optional
    // parameter left out still gets a value, so the slot its name is bound to is filled.
    CalcValue value = i < arguments.size() ? evaluate_reference_node(arguments[i], cell) : CalcValue::empty_arg();
    variable_scopes.insert(slots[i], std::move(value));
  }
  CalcValue result = evaluate_node(body, cell);
  // The slots may go only now, since the body's bound names need them while it is evaluated.
  for (std::uint64_t slot : slots) variable_scopes.remove(slot);
  return result;
}

CalcValue Model::call_lambda_with_values(const CalcValue& callee, std::vector<CalcValue> arguments,
                                         CellReferenceIndex cell) {
  auto stored = callee_lambda(*this, callee, cell);
  if (!stored) return stored.error();
  const StoredLambda& lambda = **stored;
  if (auto error = let_lambda::check_lambda_argument_count(lambda.parameters, arguments.size(), cell)) return *error;
  FormulaNode body = lambda.body;
  std::vector<std::uint64_t> slots;
  slots.reserve(lambda.parameters.size());
  // The values are already computed, so binding and filling share one loop. The vector is taken by
  // value, which lets each argument be moved into its slot.
  for (std::size_t i = 0; i < lambda.parameters.size(); ++i) {
    const std::uint64_t slot = next_variable_slot++;
    slots.push_back(slot);
    let_lambda::bind_parameter_name(body, lambda.parameters[i].name, static_cast<std::uint32_t>(slot));
    variable_scopes.insert(slot, i < arguments.size() ? std::move(arguments[i]) : CalcValue::empty_arg());
  }
  CalcValue result = evaluate_node(body, cell);
  for (std::uint64_t slot : slots) variable_scopes.remove(slot);
  return result;
}

}  // namespace vantrel
